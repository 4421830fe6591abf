#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.hpp"

namespace framework::url_pattern {

enum class TokenType {
  open,
  close,
  regexp,
  name,
  character,
  escaped_character,
  other_modifier,
  asterisk,
  end,
  invalid_character,
};

// One lexical token of a pattern string; `index` is the byte offset where it starts.
struct Token {
  TokenType type;
  std::size_t index;
  std::string value;
};

enum class TokenizePolicy { strict, lenient };

// Strict tokenizing fails on the first malformed piece; lenient tokenizing, which the
// constructor-string parser uses, turns it into an invalid-character token instead.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// How a component's pattern treats separators: `delimiter` ends a named group's default match
// and `prefix` is made optional along with a following optional group. Each is one character
// or empty.
struct Options {
  std::string_view delimiter;
  std::string_view prefix;
};

inline constexpr Options default_options{"", ""};
inline constexpr Options hostname_options{".", ""};
inline constexpr Options pathname_options{"/", "/"};

// Validates and encodes a fixed-text piece of a component pattern.
using EncodingCallback = Result<std::string> (*)(std::string_view);

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               EncodingCallback encode);

// The regular expression (ECMAScript syntax, anchored) and the group names in capture order.
std::pair<std::string, std::vector<std::string>> generate_regular_expression(
    const std::vector<Part>& parts, const Options& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

std::string escape_pattern_string(std::string_view input);

}  // namespace framework::url_pattern
