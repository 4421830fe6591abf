#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace framework {

namespace detail {
inline void append_text(std::string& out, std::string_view value) {
  out += value;
}
inline void append_text(std::string& out, const char* value) {
  out += value;
}
inline void append_text(std::string& out, char value) {
  out += value;
}
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void append_text(std::string& out,
                                                                            T value) {
  out += std::to_string(value);
}
}  // namespace detail

// Replaces each "{}" in `pattern` with the next argument's text. The standard library here
// predates std::format, and this is all the program needs of it.
template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(args));
  auto next = [&](const auto& value) {
    const auto slot = pattern.find("{}");
    if (slot == std::string_view::npos) return;
    out += pattern.substr(0, slot);
    detail::append_text(out, value);
    pattern.remove_prefix(slot + 2);
  };
  (next(args), ...);
  out += pattern;
  return out;
}

}  // namespace framework
