#pragma once

#include "framework/result.hpp"
#include "framework/url_pattern.hpp"

namespace framework::url_pattern {

// Whether the components are pattern texts (kept as written) or address texts (canonicalized).
enum class InitType { pattern, url };

// Fills the components from the base address where the given ones leave off, and canonicalizes
// address texts. The result never carries a base address.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type);

}  // namespace framework::url_pattern
