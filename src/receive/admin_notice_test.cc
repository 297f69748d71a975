/*
 * Tables check the decoders and the command lookup alone, then one test compares a whole mail. The
 * order goes from parts to whole: the mail's Subject and From hold ISO-2022-JP encoded-words and
 * its body is raw ISO-2022-JP, so a broken decoder shows up in its own table as well as there. The
 * table loops print the input with a failure, which tells the rows apart.
 */
#include "receive/admin_notice.h"

#include <gtest/gtest.h>

// ESC $ B switches to two-byte characters, so "%F" (0x25 0x46) is the one character テ. The pair
// 0x7f 0x21 gives a single "?", not two, while for an escape that is not known only the ESC byte
// is replaced and "$(D" stays as text.
TEST(Iso2022JpTest, JapaneseTextArrivesInUtf8) {
  struct Case {
    const char* jis;
    const char* utf8;
  } cases[] = {
      {"plain", "plain"},
      {"\x1b$B%F%9%H\x1b(B!", "テスト!"},
      {"\x1b$B;3ED!!B@O:\x1b(J", "山田　太郎"},
      {"\x1b(I12\x1b(B", "ｱｲ"},
      {"\x1b$B%F\nnext", "テ\nnext"},  // a line starts in ASCII
      {"\x1b$B%", "?"},               // cut in the middle of a character
      {"\x1b$B\x7f\x21\x1b(B", "?"},
      {"8bit \xe9", "8bit ?"},
      {"\x1b$(D", "?$(D"},
  };
  for (const Case& c : cases) EXPECT_EQ(Iso2022JpToUtf8(c.jis), c.utf8) << c.jis;
}

// Blanks vanish only between two encoded-words; next to ordinary text, as in the "a b c" row, they
// stay. An underscore in a Q word is a space. A word in another charset, or one that is cut off,
// is kept as it came.
TEST(DecodedHeaderValueTest, EncodedWordsInUtf8) {
  struct Case {
    const char* value;
    const char* decoded;
  } cases[] = {
      {"guest@gw.example (=?ISO-2022-JP?B?GyRCOzNFRCEhQkBPOhsoSg==?=)", "guest@gw.example (山田　太郎)"},
      {"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "テストテスト"},
      {"=?utf-8?q?caf=C3=A9_au_lait?=", "café au lait"},
      {"a =?US-ASCII?Q?b?= c", "a b c"},
      {"=?koi8-r?B?wcI=?= stays", "=?koi8-r?B?wcI=?= stays"},
      {"=?broken", "=?broken"},
      {"no words", "no words"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodedHeaderValue(c.value), c.decoded) << c.value;
}

// The command is matched as a whole word, so "addmeplease" gives nothing, and a Control line after
// the first empty line is body text.
TEST(CommandForAPersonTest, OnlyTheCommandsTheServerLeavesAlone) {
  struct Case {
    const char* article;
    const char* command;
  } cases[] = {
      {"Control: addme local.test\n\n", "addme"},
      {"control: SENDSYS\n\n", "sendsys"},
      {"Control:\tihave <a@b>\n\n", "ihave"},
      {"Control: newgroup local.test\n\n", ""},
      {"Control: cancel <a@b>\n\n", ""},
      {"Subject: addme\n\nControl: addme\n", ""},
      {"Control: addmeplease\n\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandForAPerson(c.article), c.command) << c.article;
}

// The comparison covers the full string, so the wording, the order of the fields and their column
// alignment are all fixed here: a change to the text in AdminNotice needs the same change in this
// test.
TEST(AdminNoticeTest, APlainUtf8MailSayingWhichSiteAskedWhat) {
  const std::string article =
      "Path: gw!guest\n"
      "From: guest@gw.example.jp (=?ISO-2022-JP?B?GyRCOzNFRCEhQkBPOhsoSg==?=)\n"
      "Sender: Tavorin@gw.example.jp\n"
      "Subject: addme =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\n"
      "Control: addme local.test\n"
      "Message-ID: <1.2@gw.example.jp>\n"
      "Date: Mon, 5 Dec 94 08:07:06 +0900\n"
      "\n"
      "\x1b$B%0%k!<%W$r$*4j$$$7$^$9\x1b(B\n";
  EXPECT_EQ(AdminNotice(article, "addme", "usenet"),
            "To: usenet\n"
            "Subject: addme from gw.example.jp needs a person\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n"
            "Auto-Submitted: auto-generated\n"
            "\n"
            "The site gw.example.jp sent a addme control message to this news server, which does not carry it out:\n"
            "the server filed it with the control messages and did nothing else.\n"
            "If the request is to be granted, it is yours to do by hand.\n"
            "\n"
            "Control:    addme local.test\n"
            "Subject:    addme テスト\n"
            "From:       guest@gw.example.jp (山田　太郎)\n"
            "Sender:     Tavorin@gw.example.jp\n"
            "Message-ID: <1.2@gw.example.jp>\n"
            "Date:       Mon, 5 Dec 94 08:07:06 +0900\n"
            "\n"
            "Its body:\n"
            "\n"
            "グループをお願いします\n");
  // A From that is no host name does not reach the Subject as it is.
  EXPECT_NE(AdminNotice("From: x@evil\r\nBcc: y\n\n", "addme", "usenet").find("Subject: addme from evil needs"),
            std::string::npos);
}
