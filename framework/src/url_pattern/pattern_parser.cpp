/*
 * Converts between pattern strings, part lists and regular expressions. `parse_pattern_string`
 * tokenizes strictly, and PatternParser then walks the tokens once. It collects adjacent literal
 * text in `pending_fixed_value_` and flushes it as an encoded fixed part before each group, so the
 * parts stay in source order. `generate_regular_expression` emits an anchored expression plus the
 * capture names. `generate_pattern_string` writes the parts back as pattern text, adding braces or
 * a backslash where the bare form would read back as a different part list. Fixed text, prefixes
 * and suffixes all pass through the encoding callback, and unnamed groups are numbered from 0.
 */
#include <algorithm>
#include <optional>

#include "framework/unicode.hpp"
#include "framework/utf8.hpp"
#include "url_pattern/pattern_string.hpp"

namespace framework::url_pattern {
namespace {

// Also serves as the marker that classifies a custom expression as a full wildcard.
constexpr std::string_view full_wildcard_regexp = ".*";

std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (const char c : input) {
    // Escapes regular-expression syntax, including '/', so that "a.b" becomes "a\.b".
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string segment_wildcard_regexp(const Options& options) {
  // With pathname options this gives "[^\/]+?", and with hostname options "[^\.]+?".
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string_view modifier_text(Modifier modifier) {
  switch (modifier) {
    case Modifier::zero_or_more:
      return "*";
    case Modifier::optional:
      return "?";
    case Modifier::one_or_more:
      return "+";
    case Modifier::none:
      return "";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Used to tell whether text placed right after a name would be read as more of that name; empty or
// invalid UTF-8 counts as no.
bool starts_with_name_code_point(std::string_view text) {
  if (text.empty()) return false;
  const Utf8Step step = next_utf8_step(text, 0);
  return step.valid && unicode::is_identifier_part(step.code_point);
}

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, EncodingCallback encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      // The order is an optional character, then an optional name, then an optional expression or
      // asterisk. This lets a character placed right before a group become that group's prefix, as
      // "/" does in "/:id".
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : std::string();
        // Only the options' prefix character may serve as an unbraced prefix; any other character
        // joins the literal text. Hostname options have an empty prefix, so there every such
        // character stays literal.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        // Literal text gathered so far is flushed ahead of the group, so that it precedes the
        // group in the part list.
        if (auto added = add_pending_fixed_value(); !added) return fail(added.error());
        const Token* modifier = try_consume_modifier();
        if (auto added = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !added) {
          return fail(added.error());
        }
        continue;
      }
      // A character that no group followed is plain literal text.
      const Token* fixed = char_token ? char_token : try_consume(TokenType::escaped_character);
      if (fixed) {
        pending_fixed_value_ += fixed->value;
        continue;
      }
      // A braced group is prefix text, an optional name or expression, suffix text, the closing
      // brace, and then a modifier.
      if (try_consume(TokenType::open)) {
        const std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        const std::string suffix = consume_text();
        if (!try_consume(TokenType::close)) return fail("invalid pattern: expected '}'");
        const Token* modifier = try_consume_modifier();
        if (auto added = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
            !added) {
          return fail(added.error());
        }
        continue;
      }
      // Any token that is neither literal text nor a group start must be the end token; a stray
      // close or modifier fails here.
      if (auto added = add_pending_fixed_value(); !added) return fail(added.error());
      if (!try_consume(TokenType::end)) return fail("invalid pattern: unexpected token");
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::other_modifier);
    return token ? token : try_consume(TokenType::asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    // An asterisk right after a name is left for `try_consume_modifier`, so ":x*" is group x with
    // the zero-or-more modifier.
    if (!name_token && !token) token = try_consume(TokenType::asterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::character);
      if (!token) token = try_consume(TokenType::escaped_character);
      if (!token) return result;
      result += token->value;
    }
  }

  // If encoding fails, the pending text is returned before it is cleared.
  Result<void> add_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) return fail(encoded.error());
    pending_fixed_value_.clear();
    parts_.push_back({PartType::fixed_text, std::move(*encoded), Modifier::none, {}, {}, {}});
    return {};
  }

  Result<void> add_part(const std::string& prefix, const Token* name_token,
                        const Token* regexp_or_wildcard, const std::string& suffix,
                        const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = Modifier::optional;
      if (modifier_token->value == "*") modifier = Modifier::zero_or_more;
      if (modifier_token->value == "+") modifier = Modifier::one_or_more;
    }
    // A brace group holding only text and no modifier merges into the surrounding literal, so
    // "{abc}" equals "abc".
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::none) {
      pending_fixed_value_ += prefix;
      return {};
    }
    if (auto added = add_pending_fixed_value(); !added) return added;
    // Text with a modifier becomes a fixed part carrying that modifier, as in "{abc}?"; an empty
    // "{}?" adds nothing.
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return fail(encoded.error());
      parts_.push_back({PartType::fixed_text, std::move(*encoded), modifier, {}, {}, {}});
      return {};
    }

    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::asterisk) {
      regexp_value = full_wildcard_regexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    PartType type = PartType::regexp;
    // A custom expression equal to a default is stored as the matching wildcard type. With
    // pathname options, ":id([^\/]+?)" becomes a segment wildcard with an empty value.
    if (regexp_value == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == full_wildcard_regexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }

    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      // Unnamed groups are named "0", "1" and so on in order of appearance.
      name = std::to_string(next_numeric_name_++);
    }
    // Every earlier part is compared, so a repeated name fails the whole parse.
    if (std::any_of(parts_.begin(), parts_.end(),
                    [&](const Part& part) { return part.name == name; })) {
      return fail("invalid pattern: duplicate group name " + name);
    }
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return fail(encoded_prefix.error());
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return fail(encoded_suffix.error());
    parts_.push_back({type, std::move(regexp_value), modifier, std::move(name),
                      std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  const Options& options_;
  EncodingCallback encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

}  // namespace

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               EncodingCallback encode) {
  // Strict tokenizing makes a malformed pattern an error here instead of an invalid-character
  // token.
  auto tokens = tokenize(input, TokenizePolicy::strict);
  if (!tokens) return fail(tokens.error());
  return PatternParser(std::move(*tokens), options, encode).run();
}

std::pair<std::string, std::vector<std::string>> generate_regular_expression(
    const std::vector<Part>& parts, const Options& options) {
  std::string result = "^";
  std::vector<std::string> names;
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        // A non-capturing group lets the modifier apply to the whole text, so optional "ab"
        // becomes "(?:ab)?".
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier_text(part.modifier);
      }
      continue;
    }
    names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::segment_wildcard) value = segment_wildcard_regexp(options);
    if (part.type == PartType::full_wildcard) value = full_wildcard_regexp;
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    const bool repeated =
        part.modifier == Modifier::zero_or_more || part.modifier == Modifier::one_or_more;
    if (prefix.empty() && suffix.empty()) {
      if (!repeated) {
        result += "(" + value + ")";
        result += modifier_text(part.modifier);
      } else {
        // Wrapping puts every repetition inside one capture, for example "((?:[^\/]+?)+)".
        result += "((?:" + value + ")";
        result += modifier_text(part.modifier);
        result += ")";
      }
      continue;
    }
    if (!repeated) {
      // The prefix and suffix are skipped together with the group; an optional pathname group
      // ":id" after "/" gives "(?:\/([^\/]+?))?".
      result += "(?:" + prefix + "(" + value + ")" + suffix + ")";
      result += modifier_text(part.modifier);
      continue;
    }
    // The capture holds the first value and then any repeats, each preceded by suffix and prefix.
    // A one-or-more segment group with prefix "/" gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))",
    // and zero-or-more adds "?".
    result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
              suffix + ")";
    if (part.modifier == Modifier::zero_or_more) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(names)};
}

std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (const char c : input) {
    // Escapes pattern syntax, so that "a:b" becomes "a\:b".
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}";
      result += modifier_text(part.modifier);
      continue;
    }
    // A name starting with a digit is taken as a generated number and is not written; each
    // non-fixed part needs a non-empty name here.
    const bool custom_name = !is_ascii_digit(part.name[0]);
    // Braces are needed for any suffix, or for a prefix other than the options' prefix, because
    // only that prefix is picked up outside braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // Without braces, ":id" followed by text such as "x" would read back as the name "idx".
    // Likewise, a following unnamed group written as "(...)" or "*" would attach to ":id" as its
    // expression or modifier.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = starts_with_name_code_point(next->value);
      } else {
        needs_grouping = is_ascii_digit(next->name[0]);
      }
    }
    // After literal text ending in the prefix character, an unbraced group would take that
    // character as its prefix, so "/" then ":id" with no prefix is written "/{:id}".
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::fixed_text && !previous->value.empty() &&
        !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // A bare "*" is used only where it cannot read back as a modifier of the previous group;
      // otherwise the expression is written out as "(.*)".
      if (!custom_name &&
          (!previous || previous->type == PartType::fixed_text ||
           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(full_wildcard_regexp) + ")";
      }
    }
    // The backslash ends the name, so a suffix starting with a name character is not read as more
    // of the name.
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        starts_with_name_code_point(part.suffix)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_text(part.modifier);
  }
  return result;
}

}  // namespace framework::url_pattern
