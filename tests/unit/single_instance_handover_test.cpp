/*
 * Checks the single-instance hand-over helpers. socket_path turns an identifier into a socket
 * path. encode_handover packs a working folder and an argument list into one byte string: the
 * folder, two zero bytes, then the arguments joined by single zero bytes. parse_handover splits
 * such a string back, and the last test checks that valid input survives the round trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/single_instance/handover.hpp"

namespace si = framework::single_instance;
using namespace std::string_literals;

// Each dot and each dash becomes one underscore, so "--" gives "__", while existing underscores
// stay and "_si.sock" is appended; the folder is /tmp unless a second argument names another.
TEST(SingleInstanceSocketPath, ReplacesDotsAndDashesUnderTheFolder) {
  EXPECT_EQ(si::socket_path("com.marrowfen.tindra.desktop"),
            "/tmp/com_marrowfen_tindra_desktop_si.sock");
  EXPECT_EQ(si::socket_path("my-app.with--dashes_and_underscores"),
            "/tmp/my_app_with__dashes_and_underscores_si.sock");
  EXPECT_EQ(si::socket_path("a.b", "/run/test"), "/run/test/a_b_si.sock");
}

TEST(SingleInstanceHandover, EncodesFolderThenArgumentsSeparatedByZeroBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string cwd;
    std::string bytes;
  };
  // The s suffix gives each literal its full length, so embedded zero bytes are kept. The literal
  // holding b is split off so that b is not read as part of the preceding hex escape. An empty
  // argument is nothing between two separators, so a trailing one ends the string with a zero.
  const Case cases[] = {
      {"folder and arguments",
       {"/opt/kelvadore", "--flag", "two words"},
       "/home/ana",
       "/home/ana\0\0/opt/kelvadore\0--flag\0two words"s},
      {"empty folder", {"/opt/kelvadore"}, "", "\0\0/opt/kelvadore"s},
      {"empty arguments keep their place",
       {"/opt/kelvadore", "", "x", ""},
       "/",
       "/\0\0/opt/kelvadore\0\0x\0"s},
      {"folder that is not UTF-8 is sent empty", {"k"}, "/home/\xFF", "\0\0k"s},
      {"UTF-8 passes unchanged",
       {"k", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
       "/home/\xC3\xA9",
       "/home/\xC3\xA9\0\0k\0\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"s},
      {"each invalid sequence becomes one U+FFFD",
       {"a\xFF\xFE"
        "b",
        "\xE2\x82(", "\xED\xA0\x80", "\xF0\x9F\x98"},
       "/",
       "/\0\0a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\0\xEF\xBF\xBD(\0\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\0\xEF\xBF\xBD"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(si::encode_handover(c.args, c.cwd), c.bytes) << c.name;
  }
}

// Only the first pair of zero bytes splits: everything before it is the folder, single zeros
// included. The rest is split at every zero, so a later pair yields an empty argument. Input
// without a pair gives an empty folder and one empty argument, not an error.
TEST(SingleInstanceHandover, ParsesAtTheFirstPairOfZeroBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    si::Handover expected;
  };
  const Case cases[] = {
      {"folder and arguments",
       "/home/ana\0\0/opt/kelvadore\0--flag"s,
       {.args = {"/opt/kelvadore", "--flag"}, .cwd = "/home/ana"}},
      {"empty message", "", {.args = {""}, .cwd = ""}},
      {"no pair of zero bytes", "/opt/kelvadore\0--flag"s, {.args = {""}, .cwd = ""}},
      {"pair alone", "\0\0"s, {.args = {""}, .cwd = ""}},
      {"empty first argument", "/a\0\0\0x"s, {.args = {"", "x"}, .cwd = "/a"}},
      {"later pairs split arguments", "/a\0\0x\0\0y\0"s, {.args = {"x", "", "y", ""}, .cwd = "/a"}},
      {"single zero byte before the pair stays in the folder",
       "/a\0b\0\0c"s,
       {.args = {"c"}, .cwd = "/a\0b"s}},
      {"UTF-8 text",
       "/\xC3\xA9\0\0\xF0\x9F\x98\x80"s,
       {.args = {"\xF0\x9F\x98\x80"}, .cwd = "/\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    const auto parsed = si::parse_handover(c.bytes);
    // ASSERT stops the loop before *parsed is read when parsing failed, and prints the error.
    ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.name;
  }
}

// Parsing does not repair bad bytes as encoding does. Each case, in the folder as well as in the
// arguments, is refused with the same message.
TEST(SingleInstanceHandover, RejectsBytesThatAreNotUtf8) {
  const std::string cases[] = {
      "\xFF\0\0x"s,               // never a UTF-8 byte
      "/a\0\0\xC0\xAF"s,          // overlong "/"
      "/a\0\0\xE0\x80\xAF"s,      // overlong three-byte form
      "/a\0\0\xED\xA0\x80"s,      // surrogate
      "/a\0\0\xF4\x90\x80\x80"s,  // above U+10FFFF
      "/a\0\0\xE2\x82"s,          // cut off at the end
      "/a\0\0\x80"s,              // lone continuation byte
  };
  for (const std::string& bytes : cases) {
    const auto parsed = si::parse_handover(bytes);
    ASSERT_FALSE(parsed.has_value()) << testing::PrintToString(bytes);
    EXPECT_EQ(parsed.error(), "the hand-over message is not valid UTF-8");
  }
}

// An empty argument in the middle and a trailing space both come back unchanged.
TEST(SingleInstanceHandover, WhatIsEncodedParsesBack) {
  const std::vector<std::string> args{"/opt/kelvadore", "", "--open", "f\xC3\xBCr ", "x"};
  const auto parsed = si::parse_handover(si::encode_handover(args, "/home/ana/Dokumente"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, (si::Handover{.args = args, .cwd = "/home/ana/Dokumente"}));
}
