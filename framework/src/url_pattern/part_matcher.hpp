#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url_pattern/pattern_string.hpp"

namespace framework::url_pattern {

// Whether the part list can be matched directly, without a regular expression: no custom
// regular-expression groups and no repeating modifiers.
bool can_match_directly(const std::vector<Part>& parts);

// Matches `input` as a whole against the part list the way its generated regular expression
// would, trying the same alternatives in the same order. Recursion goes one level per part and
// never per character, so long inputs cannot exhaust the stack. Returns the group texts in
// order, or nothing.
std::optional<std::vector<std::optional<std::string>>> match_parts(const std::vector<Part>& parts,
                                                                   const Options& options,
                                                                   std::string_view input);

// The same test without the group texts.
bool parts_match(const std::vector<Part>& parts, const Options& options, std::string_view input);

}  // namespace framework::url_pattern
