// The eleven control commands, one row each. Everything that differs between
// commands is a field here; the command line, the composer and main derive
// their decisions from the rows of the commands given.
#pragma once

#include <array>
#include <cstdint>

enum class Command : std::uint8_t {
  kCancel, kNewgroup, kRmgroup, kSendsys, kVersion, kAddme, kDelme, kIhave, kSendme, kAlhave, kCheckgroups,
};
inline constexpr std::size_t kCommandCount = 11;

// The run-state field the argument after the option letter goes to.
enum class ValueField : std::uint8_t { kInputFile, kNewsgroups, kTargetDomain };

// The body file read when the command line names none (-f).
enum class DefaultBody : std::uint8_t { kNone, kIdList, kActiveFile };

// The Newsgroups line and the argument of Subject and Control. When several
// commands are given, the form listed first here wins.
enum class ArticleForm : std::uint8_t {
  kGroup,             // Newsgroups: <group>,control; Control: <word> <group>
  kControl,           // Newsgroups: control; Control: <word>
  kControlWithGroups, // Newsgroups: control; Control: <word> <groups listed after the site>
  kCancelledArticle,  // Newsgroups: <the article's groups>,control; Control: <word> <its Message-ID>
};

// How the body file becomes the body.
enum class BodyLines : std::uint8_t { kAsTheyAre, kMessageIds };

struct CommandRow {
  Command command;
  char letter;            // -<letter>
  const char* word;       // the control word
  ValueField value;
  bool names_site;        // the value names the site the message goes to
  bool collects_groups;   // the arguments after the site are its groups (addme)
  bool reads_article;     // the value is the article to withdraw, not a body (cancel)
  DefaultBody default_body;
  ArticleForm form;
  BodyLines body;
};

// In the order the usage text lists them; default bodies are settled in this
// order too (an ID list before the active file).
inline constexpr std::array<CommandRow, kCommandCount> kCommands = {{
    {Command::kCancel, 'c', "cancel", ValueField::kInputFile, false, false, true, DefaultBody::kNone,
     ArticleForm::kCancelledArticle, BodyLines::kAsTheyAre},
    {Command::kNewgroup, 'n', "newgroup", ValueField::kNewsgroups, false, false, false, DefaultBody::kNone,
     ArticleForm::kGroup, BodyLines::kAsTheyAre},
    {Command::kRmgroup, 'r', "rmgroup", ValueField::kNewsgroups, false, false, false, DefaultBody::kNone,
     ArticleForm::kGroup, BodyLines::kAsTheyAre},
    {Command::kSendsys, 's', "sendsys", ValueField::kTargetDomain, true, false, false, DefaultBody::kNone,
     ArticleForm::kControl, BodyLines::kAsTheyAre},
    {Command::kVersion, 'v', "version", ValueField::kTargetDomain, true, false, false, DefaultBody::kNone,
     ArticleForm::kControl, BodyLines::kAsTheyAre},
    {Command::kAddme, 'a', "addme", ValueField::kTargetDomain, true, true, false, DefaultBody::kNone,
     ArticleForm::kControlWithGroups, BodyLines::kAsTheyAre},
    {Command::kDelme, 'd', "delme", ValueField::kTargetDomain, true, false, false, DefaultBody::kNone,
     ArticleForm::kControl, BodyLines::kAsTheyAre},
    {Command::kIhave, 'I', "ihave", ValueField::kTargetDomain, true, false, false, DefaultBody::kIdList,
     ArticleForm::kControl, BodyLines::kMessageIds},
    {Command::kSendme, 'S', "sendme", ValueField::kTargetDomain, true, false, false, DefaultBody::kIdList,
     ArticleForm::kControl, BodyLines::kMessageIds},
    // alhave names a site like ihave and sendme, so it goes there as well.
    {Command::kAlhave, 'A', "alhave", ValueField::kTargetDomain, true, false, false, DefaultBody::kIdList,
     ArticleForm::kControl, BodyLines::kAsTheyAre},
    {Command::kCheckgroups, 'C', "checkgroups", ValueField::kTargetDomain, true, false, false,
     DefaultBody::kActiveFile, ArticleForm::kControl, BodyLines::kAsTheyAre},
}};

// The row of an option letter (case counts), or nullptr.
constexpr const CommandRow* CommandForLetter(char letter) {
  for (const CommandRow& row : kCommands) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
}

// A command whose body is data a server reads line by line (group lists,
// message IDs): it ends with its last data line, with no signature after it.
constexpr bool BodyIsData(const CommandRow& row) {
  return row.command == Command::kCheckgroups || row.command == Command::kIhave || row.command == Command::kSendme ||
         row.command == Command::kAlhave;
}

constexpr const CommandRow& RowOf(Command command) { return kCommands[static_cast<std::size_t>(command)]; }

static_assert([] {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    if (static_cast<std::size_t>(kCommands[i].command) != i) return false;
  }
  return true;
}(), "kCommands lists the commands in the order of the enum");
