// The values a run takes from outside (the command-line arguments, USER and
// FULLNAME) are refused before anything is composed when they hold a control
// byte, which would end or add a line where the value lands, or when they
// are longer than the line they go into holds, which would cut them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/group_name_rules.h"
#include "base/header_line.h"

// The first byte below 0x20 or 0x7F in `value`, or -1. Shift-JIS trail bytes
// are never in that range, so a Japanese value passes.
int FirstControlByte(std::string_view value);

// The bytes `value` takes once queued: converted to ISO-2022-JP as the queue
// writer converts it (SjisToJis: each run of two-byte characters enclosed in
// a 3-byte escape sequence on either side).
std::size_t QueuedSize(std::string_view value);

// The longest values that arrive whole. Every line of a queued message holds
// 255 bytes; the article's lines carry the "N" in front.
inline constexpr std::size_t kLongestValue = 255;  // any argument, FULLNAME
// "NNewsgroups: " + group + ",control" (Subject and Control hold more)
inline constexpr std::size_t kLongestNewsgroup = 255 - 13 - 8;
// "NSubject: addme " + site "," groups, the same for Control
inline constexpr std::size_t kLongestAddmeList = 255 - 16;
// "To: " + news user + "@" + domain in the mail header and the relay envelope:
// LongestDomain in base/header_line.h
// "NMessage-Id: <" + USER + ".YYMonDDhhmmssNN." + queue number (up to 8
// digits) + "@" + site + ">"; Path and Approved hold more
std::size_t LongestUser(std::size_t site_size);

// The report for a value, without the program name: ": <name>: value contains
// a control character (0x0D)" or ": <name>: value is too long (N bytes, at
// most M<why>)"; empty when the value passes. `size` is the value's size where
// it goes (its bytes, or its QueuedSize).
std::string ControlByteReport(std::string_view name, std::string_view value);
// ": USER: value contains a byte an address cannot hold (0x20)" for a byte
// that IsAddressByte refuses in a local part; empty when the value passes.
std::string AddressByteReport(std::string_view name, std::string_view value);
// ": -n: "local.a b" is not a newsgroup name (it holds the byte 0x20; <the
// rule>)" for a value that base/newsgroup_name refuses, which would make the
// Newsgroups and Control lines name another group, several or none a server
// takes; empty when the value passes.
std::string GroupNameReport(std::string_view name, std::string_view value);
// ": -n: "control.foo" is no group a server creates (control.* is a reserved
// hierarchy)" for a name base/group_name_rules refuses for `use` (for
// rmgroup: "... is no group a server removes (...)"); empty when it passes.
std::string GroupRuleReport(std::string_view name, std::string_view value, GroupUse use);
std::string TooLongReport(std::string_view name, std::size_t size, std::size_t longest,
                          std::string_view why = {});
