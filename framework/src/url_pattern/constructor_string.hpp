#pragma once

#include <string_view>

#include "framework/result.hpp"
#include "framework/url_pattern.hpp"

namespace framework::url_pattern {

// Splits a constructor string such as "https://*.example.com/:path*" into its component
// patterns. Components the string leaves out stay absent.
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace framework::url_pattern
