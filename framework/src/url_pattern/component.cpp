#include "url_pattern/component.hpp"

#include <array>
#include <cctype>

#include "url_pattern/part_matcher.hpp"

namespace framework::url_pattern {
namespace {

// libstdc++ matches by recursion, several hundred bytes of stack per input character: 4000
// characters already overflow a 1 MiB thread stack. Beyond this length a component matched by
// a regular expression does not match.
constexpr std::size_t longest_regex_input = 2 * 1024;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// std::regex accepts any escaped letter as the letter itself; the standard compiles patterns in
// unicode mode, where only the escapes below exist and anything else is an error. A lone ']' is
// refused for the same reason.
bool is_valid_unicode_mode_regexp(std::string_view regexp) {
  bool in_class = false;
  for (std::size_t i = 0; i < regexp.size(); ++i) {
    const char c = regexp[i];
    if (c == '\\') {
      if (++i >= regexp.size()) return false;
      const char e = regexp[i];
      if (std::string_view("dDsSwWfnrtvbB0123456789^$\\.*+?()[]{}|/-").find(e) !=
          std::string_view::npos) {
        continue;
      }
      if (e == 'c' && i + 1 < regexp.size() &&
          std::isalpha(static_cast<unsigned char>(regexp[i + 1]))) {
        ++i;
        continue;
      }
      if (e == 'x' && i + 2 < regexp.size() && is_hex(regexp[i + 1]) && is_hex(regexp[i + 2])) {
        i += 2;
        continue;
      }
      if (e == 'u' && i + 4 < regexp.size() && is_hex(regexp[i + 1]) && is_hex(regexp[i + 2]) &&
          is_hex(regexp[i + 3]) && is_hex(regexp[i + 4])) {
        i += 4;
        continue;
      }
      return false;
    }
    if (c == '[' && !in_class)
      in_class = true;
    else if (c == ']' && in_class)
      in_class = false;
    else if (c == ']')
      return false;
  }
  return true;
}

}  // namespace

Result<Component> compile_component(std::string_view input, EncodingCallback encode,
                                    const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return fail(parts.error());
  for (const Part& part : *parts) {
    if (part.type == PartType::regexp && !is_valid_unicode_mode_regexp(part.value)) {
      return fail("invalid pattern: malformed regular expression (" + part.value + ")");
    }
  }
  auto [expression, names] = generate_regular_expression(*parts, options);
  Component component;
  if (!can_match_directly(*parts)) {
    // std::regex throws on a malformed expression; that can only come from a group written by
    // the pattern's author, and is reported as a pattern error.
    try {
      component.regex = std::regex(expression, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      return fail("invalid pattern: malformed regular expression in " + std::string(input));
    }
  }
  component.options = options;
  component.pattern = generate_pattern_string(*parts, options);
  component.group_names = std::move(names);
  for (const Part& part : *parts) {
    if (part.type != PartType::fixed_text) {
      component.absent_when_empty.push_back(part.modifier == Modifier::optional &&
                                            part.prefix.empty() && part.suffix.empty());
    }
  }
  component.parts = std::move(*parts);
  return component;
}

std::optional<std::vector<std::optional<std::string>>> match_component(const Component& component,
                                                                       std::string_view input) {
  if (!component.regex) return match_parts(component.parts, component.options, input);
  if (input.size() > longest_regex_input) return std::nullopt;
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(input.begin(), input.end(), match, *component.regex)) {
    return std::nullopt;
  }
  std::vector<std::optional<std::string>> groups;
  for (std::size_t i = 1; i < match.size(); ++i) {
    const bool absent = !match[i].matched ||
                        (match[i].length() == 0 && i - 1 < component.absent_when_empty.size() &&
                         component.absent_when_empty[i - 1]);
    if (!absent) {
      groups.emplace_back(match[i].str());
    } else {
      groups.emplace_back(std::nullopt);
    }
  }
  return groups;
}

bool component_matches(const Component& component, std::string_view input) {
  if (!component.regex) return parts_match(component.parts, component.options, input);
  if (input.size() > longest_regex_input) return false;
  return std::regex_search(input.begin(), input.end(), *component.regex);
}

bool protocol_matches_a_special_scheme(const Component& protocol) {
  static constexpr std::array<std::string_view, 6> special{"ftp",   "file", "http",
                                                           "https", "ws",   "wss"};
  for (const auto scheme : special) {
    if (match_component(protocol, scheme)) return true;
  }
  return false;
}

}  // namespace framework::url_pattern
