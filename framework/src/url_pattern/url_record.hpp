#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework::url {

// A parsed address as the WHATWG URL standard models it. The host is kept in its serialized
// form; a path is either a list of segments or, for addresses such as "data:text", one opaque
// string.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool has_opaque_path() const { return opaque_path.has_value(); }
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// The parser states that callers may start in, to canonicalize one component on its own.
enum class StartState { hostname, port, path_start, opaque_path, query, fragment };

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses a whole address, relative to `base` when given. Texts that are not addresses, and
// hosts that would need international domain-name processing, fail.
Result<UrlRecord> parse(std::string_view input, const UrlRecord* base = nullptr);

// Runs the parser from `state` over `input` into the existing `url`, the way the standard's
// setters and the pattern canonicalizers do.
Result<void> parse_into(std::string_view input, UrlRecord& url, StartState state);

std::string serialize_path(const UrlRecord& url);

// Host parsing on its own: an IPv6 literal in brackets, an opaque host for non-special
// schemes, otherwise an ASCII domain or an IPv4 address.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);

}  // namespace framework::url
