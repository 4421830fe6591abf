#pragma once

#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::url_pattern {

// Rewrites a regular expression in ECMAScript syntax, read as with the "u" flag, into RE2 syntax
// that matches the same strings with the same capture groups and the same leftmost-first
// preferences. What ECMAScript refuses fails as malformed; what it accepts but RE2 cannot run in
// linear time (backreferences, lookahead and lookbehind) fails as unsupported, as do named groups
// (they would shift the component's group numbering) and Unicode property escapes. The error
// text says which.
Result<std::string> ecmascript_to_re2(std::string_view expression);

}  // namespace framework::url_pattern
