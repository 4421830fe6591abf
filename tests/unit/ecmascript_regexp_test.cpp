#include "url_pattern/ecmascript_regexp.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace {

using framework::url_pattern::ecmascript_to_re2;

// What ECMAScript's own engine answers (with the "u" flag) for whole-string matches where RE2's
// syntax means something else or lacks the construct: line terminators, Unicode white space,
// code-point escapes and surrogate pairs, empty and full classes.
TEST(EcmascriptToRe2, MatchesWhatECMAScriptMatches) {
  const struct {
    const char* expression;
    std::string input;
    bool matches;
  } cases[] = {
      {".", "\xC3\xA9", true},          // é
      {".", "\xF0\x9F\x98\x80", true},  // one astral code point, not two units
      {".", "\n", false},
      {".", "\r", false},
      {".", "\xE2\x80\xA8", false},  // U+2028
      {"[^]", "\n", true},
      {"[]", "a", false},
      {"a[]?", "a", true},
      {"\\s", "\xC2\xA0", true},  // U+00A0
      {"\\s", "\v", true},
      {"\\s", "\xEF\xBB\xBF", true},   // U+FEFF
      {"\\S", "\xE3\x80\x80", false},  // U+3000
      {"[^\\s]", " ", false},
      {"[\\S]", "x", true},
      {"\\w", "\xC3\xA9", false},
      {"\\d", "\xD9\xA3", false},  // ARABIC-INDIC DIGIT THREE
      {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80", true},
      {"\\u{1F600}", "\xF0\x9F\x98\x80", true},
      {"[\\uD83D\\uDE00-\\u{1F64F}]+", "\xF0\x9F\x98\x80\xF0\x9F\x99\x8F", true},
      {"\\uD83D.", "\xF0\x9F\x98\x80", false},  // a lone surrogate matches nothing
      {"[\\b]", "\b", true},
      {"\\cJ", "\n", true},
      {"\\0", std::string(1, '\0'), true},
      {"\\x2f\\/", "//", true},
      {"[a\\-z]+", "-az", true},
      {"[a\\-z]", "b", false},
      {"a$", "a\n", false},
      {"a|", "", true},
      {"(?:a|b)\\b", "a", true},
  };
  for (const auto& c : cases) {
    const auto translated = ecmascript_to_re2(c.expression);
    ASSERT_TRUE(translated.has_value()) << c.expression << ": " << translated.error();
    RE2::Options options;
    options.set_log_errors(false);
    const RE2 regex(*translated, options);
    ASSERT_TRUE(regex.ok()) << c.expression << " as " << *translated << ": " << regex.error();
    EXPECT_EQ(RE2::FullMatch(c.input, regex), c.matches) << c.expression << " as " << *translated;
  }
}

TEST(EcmascriptToRe2, RefusesDeepNestingInsteadOfExhaustingTheStack) {
  const auto nested = [](std::size_t depth) {
    std::string expression;
    for (std::size_t i = 0; i < depth; ++i) expression += "(?:";
    return expression + "a" + std::string(depth, ')');
  };
  EXPECT_TRUE(ecmascript_to_re2(nested(900)).has_value());
  const auto refused = ecmascript_to_re2(nested(100000));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("nested"), std::string::npos) << refused.error();
}

}  // namespace
