#pragma once

#include <expected>
#include <string>
#include <utility>

namespace framework {

// Every fallible operation at a boundary returns a Result; the error is the text that callers
// show or hand on (to a page, to standard error).
template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

// The operating system's description of an error number followed by " (os error N)".
std::string system_error_text(int error_number);

}  // namespace framework
