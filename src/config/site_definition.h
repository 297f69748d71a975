// NETWORK.DEF, the site definition file: entries "kind name value" separated
// by blanks, "#" lines are comments. A run reads it once, into SiteSettings,
// and hands those values down; nothing below main looks the file up again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/article_size.h"
#include "base/short_text.h"

// The path to read ($ETC\NETWORK.DEF, else \ETC\NETWORK.DEF, then
// \NETWORK.DEF), or empty text when none exists.
ShortText FindSiteDefinition();

// Why the site definition gave no values. Every line is whole (the program
// name in front): the console's in Shift-JIS, standard error's in ASCII. The
// caller shows them and ends the run; nothing here prints.
struct SiteDefinitionProblem {
  enum class Kind {
    kNone,
    kNotFound,    // the help text on the console, SiteDefinitionSearchReport on standard error
    kUnreadable,  // the file cannot be opened or closed: its failure line and the system's reason
    // Entries after a Ctrl-Z (site/end_mark_refusal): the refusal and ": end"
    // on the console, the Linux path and the line on standard error.
    kTextAfterEndMark,
    // An entry the run uses on a line longer than 255 bytes, whose value
    // would be cut: the file and line on the console and standard error.
    kEntryTooLong,
    // An entry whose value the run cannot take (tavorin.MaxArticleSize
    // that is no number of bytes): the file and entry on the console and
    // standard error.
    kEntryInvalid,
  };
  Kind kind = Kind::kNone;
  std::vector<std::string> console_lines;
  std::vector<std::string> error_lines;
  explicit operator bool() const { return kind != Kind::kNone; }
  // The file is there but refused as written (exit 1 for tavorin); its lines
  // name the program already.
  bool refused() const {
    return kind == Kind::kTextAfterEndMark || kind == Kind::kEntryTooLong || kind == Kind::kEntryInvalid;
  }
};

// When FindSiteDefinition finds nothing: the lines for standard error, each
// after `program`, that name every place looked at as a Linux path, with why
// it does not count ("tavorin: NETWORK.DEF not found; looked at:",
// "tavorin:   /etc/tavorin/NETWORK.DEF: No such file or directory", ...).
std::vector<std::string> SiteDefinitionSearchReport(std::string_view program);

// The processed value of the first entry whose kind equals `kind` and whose
// name field contains `name` (ContainsText), or empty text. Opens the file;
// *problem says when it could not be read.
ShortText LookupSiteEntry(const ShortText& kind, const ShortText& name, SiteDefinitionProblem* problem,
                          bool* found = nullptr);

// One line of the file split into its fields; kind is empty for comments.
struct SiteEntryFields {
  ShortText kind, name, value;
};
SiteEntryFields SplitSiteEntry(ShortText line);

// What a run takes from the site definition, each value processed as a
// lookup returns it (the first matching entry counts, "/" turned into "\\",
// one final "\\" dropped), with the fallbacks below.
struct SiteSettings {
  ShortText hostname, domainname;
  ShortText name;        // the site's own name: host "." domain ("." when the file names neither)
  ShortText spool_dir;   // SpoolDir, else \spool
  ShortText news_dir;    // .newsDir, else <spool_dir>\news
  ShortText lib_dir;     // .libDir, else <news_dir>\lib
  ShortText news_user;   // Miravone.newsUser, else pellumo.newsfile, else rnews
  ShortText id_list;     // tavorin.IDlist, else <lib_dir>\tavorin.lst
  // The key that signs every control message (a user id or fingerprint);
  // `signs` is true when the PGPsigner entry is there, whether or not it names one.
  ShortText signer;
  bool signs = false;
  // tavorin.PGPverifier GnuPG2: the peers check signatures with GnuPG 2,
  // which knows every key type; else only an RSA key is taken, since older
  // servers check with gpg1.
  bool peers_verify_with_gnupg2 = false;
  // The file of cancel secrets (tavorin.CancelSecret); `keys_cancels` is true
  // when the entry is there, whether or not it names one. The user id of the
  // keys (tavorin.CancelUser), empty when none is given.
  ShortText cancel_secret;
  bool keys_cancels = false;
  ShortText cancel_user;
  // tavorin.Charset: the encoding of the site's text files (UTF-8, Shift_JIS);
  // empty: the locale decides (site/local_text).
  ShortText charset;
  // The largest article the site sends or takes, in bytes as a server
  // stores it (base/article_size.h): "define tavorin.MaxArticleSize <bytes>",
  // else INN's default maxartsize; 0, as for INN, is no limit.
  std::uint64_t max_article_size = kDefaultArticleSizeLimit;
};

// Reads the site definition once (FindSiteDefinition, then one open): the
// settings, or the problem that leaves the run without them.
struct SiteReading {
  SiteSettings settings;
  SiteDefinitionProblem problem;
};
SiteReading ReadSiteSettings();

// SpoolDir alone, for a program that needs nothing else of the site.
ShortText SpoolDir(SiteDefinitionProblem* problem);
// SpoolDir and tavorin-deliver's routes file (`file tavorin.Routes <path>`;
// empty when there is none), in one reading.
ShortText SpoolDirAndRoutes(ShortText* routes_file, SiteDefinitionProblem* problem);
