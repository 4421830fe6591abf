#include "framework/caller_origin.hpp"

#include <algorithm>
#include <cctype>

#include "url_pattern/url_record.hpp"

namespace framework {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

CallerOrigin classify_caller(std::string_view address,
                             std::span<const std::string> custom_schemes) {
  CallerOrigin origin{false, std::string(address)};
  auto parsed = url::parse(address);
  if (!parsed) return origin;
  // Hosts of non-special schemes such as the application protocol keep their letter case when
  // parsed, but name the same host in any case. The local origin has no port, so "same scheme,
  // host and port as the base address" admits nothing that this test does not.
  const std::string_view local_host = app_protocol_origin.substr(app_protocol_scheme.size() + 3);
  if (parsed->scheme == app_protocol_scheme && parsed->host &&
      equal_ignoring_ascii_case(*parsed->host, local_host)) {
    origin.local = true;
    return origin;
  }
  origin.local = std::ranges::any_of(custom_schemes, [&](const std::string& scheme) {
    return equal_ignoring_ascii_case(scheme, parsed->scheme);
  });
  return origin;
}

}  // namespace framework
