#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"
#include "url_pattern/pattern_string.hpp"

namespace framework::url_pattern {

// One compiled component of an address pattern. Part lists without custom regular expressions
// or repeating modifiers (all the permission table's patterns) are matched directly; the rest
// through std::regex, whose recursive matcher limits the input length it can take.
struct Component {
  std::string pattern;
  std::vector<Part> parts;
  Options options;
  std::optional<std::regex> regex;
  std::vector<std::string> group_names;
  // Per group: whether it stands alone under a '?' modifier. ECMAScript refuses an optional
  // iteration that matches the empty string, so such a group then takes no part in the match;
  // std::regex reports it as matched and empty instead.
  std::vector<bool> absent_when_empty;
};

Result<Component> compile_component(std::string_view input, EncodingCallback encode,
                                    const Options& options);

// The text of each group in order when `input` matches as a whole, otherwise nothing.
std::optional<std::vector<std::optional<std::string>>> match_component(const Component& component,
                                                                       std::string_view input);

// Whether `input` matches as a whole, without recording the groups' texts.
bool component_matches(const Component& component, std::string_view input);

bool protocol_matches_a_special_scheme(const Component& protocol);

}  // namespace framework::url_pattern
