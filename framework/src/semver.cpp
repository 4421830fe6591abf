/*
 * Parses and prints semantic versions. Build metadata after the first "+" is split off first, then
 * the pre-release after the first remaining "-". What is left must be exactly three dot-separated
 * decimal numbers without leading zeros, each fitting in 64 bits.
 */
#include <charconv>

#include "framework/context.hpp"
#include "framework/text.hpp"

namespace framework {
namespace {

// Dot-separated, non-empty identifiers made of ASCII letters, digits and "-". Leading zeros on
// all-digit identifiers are refused only when the flag is set, which is the pre-release case.
bool is_identifier_list(std::string_view text, bool numeric_without_leading_zero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('.', start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      bool digit = c >= '0' && c <= '9';
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!digit && !letter) return false;
      numeric = numeric && digit;
    }
    if (numeric_without_leading_zero && numeric && part.size() > 1 && part[0] == '0') return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string text = framework::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto error = [&] { return fail(framework::format("invalid semantic version \"{}\"", text)); };
  SemanticVersion version;
  std::string_view rest = text;
  // Splitting at "+" first keeps hyphens in build metadata out of the pre-release: "1.0.0+a-b" has
  // the build "a-b" and no pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = rest.substr(plus + 1);
    if (!is_identifier_list(version.build, false)) return error();
    rest = rest.substr(0, plus);
  }
  // Only the first dash splits, so "1.2.3-rc-1" has the pre-release "rc-1".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = rest.substr(dash + 1);
    if (!is_identifier_list(version.pre_release, true)) return error();
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return error();
    std::string_view number = rest.substr(0, dot);
    if (number.empty() || (number.size() > 1 && number[0] == '0')) return error();
    auto [end, code] = std::from_chars(number.data(), number.data() + number.size(), *parts[i]);
    // A number too large for 64 bits makes from_chars report an error and is refused.
    if (code != std::errc{} || end != number.data() + number.size()) return error();
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  return version;
}

}  // namespace framework
