#include "compose/cancel_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kOwnArticle = {"Path: guest", "From: Guest <guest@gw.site.example>", "Newsgroups: alpha.beta",
                           "Distribution: alpha", "Message-ID: <abc.1@gw.site.example>", "Subject: hi", "",
                           "body"};

class CancelCheckTest : public StandardSiteTest {
 protected:
  ToolResult Cancel(const Lines& article, std::map<std::string, std::string> env = {}) {
    site.Write("art", CrLf(article));
    std::map<std::string, std::string> all = site.StandardEnv();
    for (const auto& [k, v] : env) all[k] = v;
    return site.Run(ToolRun{.args = {"-c", "\\art"}, .env = all});
  }
  // The queued article, or empty text when nothing was queued.
  std::string QueuedText() const {
    for (const std::string& name : site.List("spool/mqueue")) {
      if (name.ends_with(".txt")) return site.Read("spool/mqueue/" + name);
    }
    return "";
  }
};

Lines Replace(Lines article, std::size_t index, const std::string& line) {
  article[index] = line;
  return article;
}

Lines Without(Lines article, std::size_t index) {
  article.erase(article.begin() + static_cast<long>(index));
  return article;
}

std::string Printed(const Lines& utf8_lines) {
  Lines lines = {"tavorin: start"};
  for (const std::string& l : utf8_lines) lines.push_back("tavorin" + Sjis(l));
  lines.push_back("tavorin: end");
  return CrLf(lines);
}

const std::string kMissing = ": cancel するための必須項目がありません．";
const std::string kNotYours = ": 貴方が書いたニュースじゃないよーん．";
const std::string kNoNewsgroups = ": Newsgroups   がありません.";
const std::string kNoDistribution = ": Distribution がありません.";
const std::string kNoMessageId = ": Message-Id   がありません.";
const std::string kNoFrom = ": From         がありません.";

}  // namespace

TEST_F(CancelCheckTest, RefusalsAndMissingHeaders) {
  struct Case { const char* what; Lines article; Lines printed; };
  const std::vector<Case> cases = {
      {"empty article", {}, {kMissing, kNoNewsgroups, kNoDistribution, kNoMessageId, kNoFrom}},
      {"no Distribution", Without(kOwnArticle, 3), {kMissing, kNoDistribution}},
      {"no space after the colon", Replace(kOwnArticle, 2, "Newsgroups:alpha.beta"), {kMissing, kNoNewsgroups}},
      {"tab after the colon", Replace(kOwnArticle, 1, "From:\tguest@gw.site.example"), {kMissing, kNoFrom}},
      {"Message-ID without brackets", Replace(kOwnArticle, 4, "Message-ID: abc.1@gw.site.example"),
       {kMissing, kNoMessageId}},
      {"Message-ID without >", Replace(kOwnArticle, 4, "Message-ID: <abc.1@gw.site.example"),
       {kMissing, kNoMessageId}},
      {"Message-ID with > before <", Replace(kOwnArticle, 4, "Message-ID: >abc.1@gw.site.example<"),
       {kMissing, kNoMessageId}},
      {"the order of the report is fixed",
       {"From: guest@gw.site.example", "Message-ID: <a@b>"}, {kMissing, kNoNewsgroups, kNoDistribution}},
      {"someone else's", Replace(kOwnArticle, 1, "From: other@gw.site.example"), {kNotYours}},
      {"host in other letter case", Replace(kOwnArticle, 1, "From: guest@GW.site.example"), {kNotYours}},
      {"user in other letter case", Replace(kOwnArticle, 1, "From: Guest@gw.site.example"), {kNotYours}},
      {"another site", Replace(kOwnArticle, 1, "From: guest@gw.site.example.org"), {kNotYours}},
      {"comment before the address", Replace(kOwnArticle, 1, "From: (guest) guest@gw.site.example"), {kNotYours}},
      {"< without >", Replace(kOwnArticle, 1, "From: Guest <guest@gw.site.example"), {kNotYours}},
      {"From with nothing but its space", Replace(kOwnArticle, 1, "From: "), {kNotYours}},
      {"the later From wins", [] { Lines a = kOwnArticle; a.insert(a.begin() + 2, "From: other@x"); return a; }(),
       {kNotYours}},
  };
  for (const Case& c : cases) {
    ToolResult r = Cancel(c.article);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, Printed(c.printed)) << c.what;
    EXPECT_EQ(site.List("spool/mqueue"), Lines{}) << c.what;
    EXPECT_EQ(site.List("tmp"), Lines{}) << c.what;  // refused before anything is composed
  }
}

TEST_F(CancelCheckTest, AnArticleThatCannotBeOpened) {
  ToolResult r = site.Run(ToolRun{.args = {"-c", "\\nothere"}, .env = site.StandardEnv()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Printed({": cancel の場合はファイルが必須です．"}));
  EXPECT_EQ(site.List("spool/mqueue"), Lines{});
}

TEST_F(CancelCheckTest, AcceptedArticlesAndTheValuesTaken) {
  struct Case { const char* what; Lines article; std::map<std::string, std::string> env; Lines expected; };
  const Lines fields = {"NNewsgroups:  alpha.beta,control", "NSubject: cancel <abc.1@gw.site.example>",
                        "NControl: cancel <abc.1@gw.site.example>", "NDistribution:  alpha"};
  const std::vector<Case> cases = {
      {"own article", kOwnArticle, {}, fields},
      {"address with a comment", Replace(kOwnArticle, 1, "From: guest@gw.site.example (Guest)"), {}, fields},
      {"bare address", Replace(kOwnArticle, 1, "From: guest@gw.site.example"), {}, fields},
      {"header names in capitals",
       {"FROM: guest@gw.site.example", "NEWSGROUPS: alpha.beta", "DISTRIBUTION: alpha",
        "MESSAGE-ID: <abc.1@gw.site.example>"}, {}, fields},
      {"Distribution only in the body", [] { Lines a = Without(kOwnArticle, 3); a.push_back("Distribution: alpha"); return a; }(),
       {}, fields},
      {"the later Newsgroups wins", [] { Lines a = kOwnArticle; a.insert(a.begin() + 1, "Newsgroups: old.group"); return a; }(),
       {}, fields},
      {"values keep their case, Message-ID its first bracketed part",
       Replace(Replace(kOwnArticle, 2, "Newsgroups: Alpha.Beta"), 4, "message-id: <ABC@x> <other@y> (c)"), {},
       {"NNewsgroups:  Alpha.Beta,control", "NSubject: cancel <ABC@x>", "NControl: cancel <ABC@x>",
        "NDistribution:  alpha"}},
      {"empty Newsgroups and Distribution values still count",
       Replace(Replace(kOwnArticle, 2, "Newsgroups: "), 3, "Distribution: "), {},
       {"NNewsgroups:  ,control", "NSubject: cancel <abc.1@gw.site.example>",
        "NControl: cancel <abc.1@gw.site.example>", "NDistribution:  "}},
      {"reading stops once all four are known", [] { Lines a = kOwnArticle; a.push_back("From: other@x"); return a; }(),
       {}, fields},
      {"USER empty: the program name is the user", Replace(kOwnArticle, 1, "From: tavorin@gw.site.example"),
       {{"USER", ""}}, fields},
  };
  for (const Case& c : cases) {
    site.Remove("spool/mqueue");
    site.MakeDir("spool/mqueue");
    ToolResult r = Cancel(c.article, c.env);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
    std::string text = QueuedText();
    for (const std::string& line : c.expected) {
      EXPECT_NE(text.find("\r\n" + line + "\r\n"), std::string::npos) << c.what << ": " << line;
    }
  }
}

TEST_F(CancelCheckTest, TheArticleFromStandardInput) {
  std::map<std::string, std::string> env = site.StandardEnv();
  ToolResult r = site.Run(ToolRun{.args = {"-c"}, .env = env, .input = CrLf(kOwnArticle) + "\x1a"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(site.List("spool/mqueue").size(), 4u);  // .txt, .wrk, queue.lock, sequence.seq
  r = site.Run(ToolRun{.args = {"-c"}, .env = env, .input = CrLf({"From: guest@gw.site.example"})});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Printed({kMissing, kNoNewsgroups, kNoDistribution, kNoMessageId}));
}

TEST(ExtractMessageId, Table) {
  struct Case { const char* line; const char* id; };
  for (const Case& c : {Case{"Message-ID: <a@b>", "<a@b>"},
                        {"message-id: <a@b> (comment)", "<a@b>"},
                        {"MESSAGE-ID: <A@B>", "<A@B>"},
                        {"NMessage-ID: <a@b>", "<a@b>"},
                        {"nmessage-id: x <a@b>", "<a@b>"},
                        {"<a@b> more text", "<a@b>"},
                        {"<a@b", ""},                 // "<" without ">"
                        {"Message-ID: a@b", ""},      // no brackets: nothing
                        {"Message-ID: <a@b", ""},
                        {"Message-ID: >a@b<", ""},    // ">" before "<"
                        {"Message-ID:<a@b>", ""},     // no space after the colon
                        {"References: <a@b>", ""},
                        {" <a@b>", ""},
                        {"plain text", ""},
                        {"", ""}}) {
    EXPECT_EQ(ExtractMessageId(c.line), ShortText(c.id)) << c.line;
  }
}

TEST(ExtractAddress, Table) {
  struct Case { const char* text; const char* address; };
  for (const Case& c : {Case{" Guest <guest@gw>", "guest@gw"},
                        {" guest@gw (Guest)", "guest@gw"},
                        {" guest@gw", "guest@gw"},
                        {"guest@gw", "guest@gw"},
                        {" (Guest Person) guest@gw", "Guest"},
                        {" Guest <guest@gw", ""},
                        {" a > b <c>", ""},             // the first ">" comes before the "<"
                        {" <>", ""},
                        {" ", ""},
                        {"", ""},
                        {"  ((guest@gw)", "guest@gw"},
                        {" )guest", ""},
                        {" guest@gw>", "guest@gw"}}) {
    EXPECT_EQ(ExtractAddress(c.text), ShortText(c.address)) << c.text;
  }
}
