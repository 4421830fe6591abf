#include <gtest/gtest.h>

#include "framework/debug_text.hpp"
#include "framework/utf8.hpp"

namespace {

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidPieceOnce) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain\n", "plain\n"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      // A truncated three-byte sequence is one piece; the byte after it starts afresh.
      {"\xE2\x82"
       "A",
       "\uFFFD"
       "A"},
      {"\xE2\x82", "\uFFFD"},
      // Overlong forms and encoded surrogates are invalid from their first byte.
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\x80\x80", "\uFFFD\uFFFD"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(framework::decode_utf8_lossy(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(framework::is_valid_utf8(c.bytes), c.bytes == c.text) << c.bytes;
  }
}

TEST(DebugQuoted, EscapesQuotesControlsMarksAndInvalidBytes) {
  const struct {
    std::string bytes;
    std::string rendering;
  } cases[] = {
      {"plain value", R"("plain value")"},
      {"say \"hi\" \\ it's", R"("say \"hi\" \\ it's")"},
      {std::string("\t\r\n\0", 4), R"("\t\r\n\0")"},
      {"\x01\x7F", R"("\u{1}\u{7f}")"},
      {"ok\xFFok", R"("ok\xFFok")"},
      {"\xE2\x82", R"("\xE2\x82")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      // A combining acute accent, a zero-width space and a no-break space.
      {"e\xCC\x81", R"("e\u{301}")"},
      {"\xE2\x80\x8B", R"("\u{200b}")"},
      {"\xC2\xA0", R"("\u{a0}")"},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::debug_quoted(c.bytes), c.rendering);
}

}  // namespace
