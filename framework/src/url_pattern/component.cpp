/*
 * Compiles one URL pattern component into an RE2 regular expression, together with its group names
 * and one flag per group for when an empty capture counts as absent. Each author-written regexp
 * group is translated on its own first, so an error names it. A component that is a lone "*"
 * builds no regex and matches any text without an ECMAScript line terminator. match_component and
 * component_matches both repair invalid UTF-8 before matching the whole text.
 */
#include "url_pattern/component.hpp"

#include <array>

#include "framework/utf8.hpp"
#include "url_pattern/ecmascript_regexp.hpp"

namespace framework::url_pattern {
namespace {

std::string compile_failure(const re2::RE2& regex, std::string_view input) {
  const std::string prefix = "invalid pattern: " + std::string(input);
  switch (regex.error_code()) {
    case re2::RE2::ErrorPatternTooLarge:
      return prefix + ": the regular expression is too large for the matcher's memory limit";
    case re2::RE2::ErrorRepeatSize:
      return prefix + ": nested repetitions multiply to more than 1000";
    default:
      return prefix + ": the regular expression cannot be compiled (" + regex.error() + ")";
  }
}

// RE2 reads text as UTF-8. Addresses reach here parsed and percent-encoded; anything else is
// repaired the way a page's strings are, each invalid byte sequence becoming U+FFFD.
re2::StringPiece matchable(std::string_view input, std::string& repaired) {
  if (!is_valid_utf8(input)) {
    repaired = decode_utf8_lossy(input);
    input = repaired;
  }
  // A text without an address would make an empty group that took part look absent.
  return re2::StringPiece(input.data() != nullptr ? input.data() : "", input.size());
}

bool is_lone_full_wildcard(const std::vector<Part>& parts) {
  return parts.size() == 1 && parts[0].type == PartType::full_wildcard &&
         parts[0].modifier == Modifier::none && parts[0].prefix.empty() && parts[0].suffix.empty();
}

// ECMAScript's line terminators, which '.' does not match: LF, CR, U+2028 and U+2029.
bool has_line_terminator(std::string_view text) {
  return text.find_first_of("\n\r") != std::string_view::npos ||
         text.find("\xE2\x80\xA8") != std::string_view::npos ||
         text.find("\xE2\x80\xA9") != std::string_view::npos;
}

}  // namespace

Result<Component> compile_component(std::string_view input, EncodingCallback encode,
                                    const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return fail(parts.error());
  // Each group written by the pattern's author is checked on its own first, so that an error
  // names the group at fault.
  for (const Part& part : *parts) {
    if (part.type != PartType::regexp) continue;
    if (auto translated = ecmascript_to_re2(part.value); !translated) {
      return fail("invalid pattern: regular expression (" + part.value +
                  "): " + translated.error());
    }
  }
  auto [expression, names] = generate_regular_expression(*parts, options);
  // No regex is built here. The single flag is false, so the one group yields the text, even when
  // it is empty.
  if (is_lone_full_wildcard(*parts)) {
    Component component;
    component.pattern = generate_pattern_string(*parts, options);
    component.group_names = std::move(names);
    component.absent_when_empty = {false};
    return component;
  }
  auto translated = ecmascript_to_re2(expression);
  if (!translated)
    return fail("invalid pattern: " + std::string(input) + ": " + translated.error());

  re2::RE2::Options re2_options;
  re2_options.set_encoding(re2::RE2::Options::EncodingUTF8);
  re2_options.set_log_errors(false);
  auto regex = std::make_unique<const re2::RE2>(*translated, re2_options);
  if (!regex->ok()) return fail(compile_failure(*regex, input));

  Component component;
  component.pattern = generate_pattern_string(*parts, options);
  component.regex = std::move(regex);
  component.group_names = std::move(names);
  // One flag is pushed per non-fixed part, in part order. match_component reads these flags by
  // group index.
  for (const Part& part : *parts) {
    // An optional part without prefix or suffix, like ":x?", that matched nothing is reported
    // absent rather than as an empty string.
    if (part.type != PartType::fixed_text) {
      component.absent_when_empty.push_back(part.modifier == Modifier::optional &&
                                            part.prefix.empty() && part.suffix.empty());
    }
  }
  return component;
}

std::optional<std::vector<std::optional<std::string>>> match_component(const Component& component,
                                                                       std::string_view input) {
  std::string repaired;
  const re2::StringPiece text = matchable(input, repaired);
  if (!component.regex) {
    if (has_line_terminator(input)) return std::nullopt;
    // Without a regex, the whole text, after any UTF-8 repair, is the only group.
    return std::vector<std::optional<std::string>>{std::string(text.data(), text.size())};
  }
  const std::size_t group_count = component.group_names.size();
  std::vector<re2::StringPiece> submatches(group_count + 1);
  // ANCHOR_BOTH requires the expression to cover the entire text, not just part of it.
  if (!component.regex->Match(text, 0, text.size(), re2::RE2::ANCHOR_BOTH, submatches.data(),
                              static_cast<int>(submatches.size()))) {
    return std::nullopt;
  }
  std::vector<std::optional<std::string>> groups;
  groups.reserve(group_count);
  for (std::size_t i = 0; i < group_count; ++i) {
    const re2::StringPiece& group = submatches[i + 1];
    // A null data pointer means the group took no part in the match.
    const bool absent =
        group.data() == nullptr || (group.empty() && component.absent_when_empty[i]);
    if (absent) {
      groups.emplace_back(std::nullopt);
    } else {
      groups.emplace_back(std::string(group.data(), group.size()));
    }
  }
  return groups;
}

bool component_matches(const Component& component, std::string_view input) {
  if (!component.regex) return !has_line_terminator(input);
  std::string repaired;
  const re2::StringPiece text = matchable(input, repaired);
  return component.regex->Match(text, 0, text.size(), re2::RE2::ANCHOR_BOTH, nullptr, 0);
}

// True when the protocol component matches any of ftp, file, http, https, ws or wss.
bool protocol_matches_a_special_scheme(const Component& protocol) {
  static constexpr std::array<std::string_view, 6> special{"ftp",   "file", "http",
                                                           "https", "ws",   "wss"};
  for (const auto scheme : special) {
    if (match_component(protocol, scheme)) return true;
  }
  return false;
}

}  // namespace framework::url_pattern
