#pragma once

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"
#include "url_pattern/pattern_string.hpp"

namespace framework::url_pattern {

// One compiled component of an address pattern: the standard's regular expression, rewritten
// for RE2, which matches in time linear in the input's length whatever the pattern.
struct Component {
  std::string pattern;
  // Absent for a lone "*", whose expression "(.*)" matches any text without a line terminator:
  // the commonest component of grant patterns needs no compiled expression.
  std::unique_ptr<const re2::RE2> regex;
  std::vector<std::string> group_names;
  // Per group: whether it stands alone under a '?' modifier. ECMAScript refuses an optional
  // iteration that matches the empty string, so such a group then takes no part in the match;
  // RE2 reports it as matched and empty instead.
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
