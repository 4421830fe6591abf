#pragma once

#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace kelvadore::tools {

// Makes JavaScript source one line: drops comments and collapses white space, keeping one space
// only where two tokens would otherwise run together. Strings, template literals and regular
// expression literals are copied as they are, except that a line break inside a template literal
// becomes the escape "\n". The source must not rely on automatic semicolon insertion across a
// line break; a line break where the two sides would merge into one token is kept as a space.
framework::Result<std::string> minify_javascript(std::string_view source);

}  // namespace kelvadore::tools
