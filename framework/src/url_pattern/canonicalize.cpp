#include "url_pattern/canonicalize.hpp"

#include <algorithm>

#include "url_pattern/url_record.hpp"

namespace framework::url_pattern {

using url::UrlRecord;

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = url::parse(std::string(value) + "://dummy.test");
  if (!parsed) return fail("invalid protocol pattern: " + std::string(value));
  return parsed->scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
  std::string out;
  url::percent_encode_append(out, value, url::EncodeSet::userinfo);
  return out;
}

Result<std::string> canonicalize_password(std::string_view value) {
  return canonicalize_username(value);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // The parser would end the host quietly at a path, query or fragment delimiter and drop tabs
  // and newlines; in a hostname pattern or input those are errors.
  if (std::any_of(value.begin(), value.end(), [](char c) {
        return c == '/' || c == '\\' || c == '?' || c == '#' || c == '\t' || c == '\n' || c == '\r';
      })) {
    return fail("invalid hostname: " + std::string(value));
  }
  // Hosts are canonicalized the way special schemes (http, https, file, ...) hold them:
  // lowercase ASCII domains and normalized IP addresses.
  UrlRecord url;
  url.scheme = "http";
  if (auto parsed = url::parse_into(value, url, url::StartState::hostname); !parsed || !url.host) {
    return fail("invalid hostname pattern: " + std::string(value));
  }
  return *url.host;
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (const char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') {
      return fail("invalid IPv6 hostname pattern: " + std::string(value));
    }
    result += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // The parser's port state would stop quietly at the first non-digit; a port pattern or
  // input with anything else in it is not a port.
  if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return fail("invalid port: " + std::string(value));
  }
  UrlRecord url;
  if (protocol) url.scheme = *protocol;
  if (!url::parse_into(value, url, url::StartState::port)) {
    return fail("invalid port: " + std::string(value));
  }
  return url.port ? std::to_string(*url.port) : std::string();
}

Result<std::string> canonicalize_port_alone(std::string_view value) {
  return canonicalize_port(value, std::nullopt);
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A piece of a path is canonicalized as the tail of a whole path; "/-" keeps the parser from
  // adding a slash of its own or collapsing a leading dot, and is removed again afterwards.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  UrlRecord url;
  if (!url::parse_into(modified, url, url::StartState::path_start)) {
    return fail("invalid pathname pattern: " + std::string(value));
  }
  std::string result = url::serialize_path(url);
  if (!leading_slash) result.erase(0, 2);
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  url.opaque_path = std::string();
  if (!url::parse_into(value, url, url::StartState::opaque_path)) {
    return fail("invalid pathname pattern: " + std::string(value));
  }
  return url::serialize_path(url);
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  url.query = std::string();
  if (!url::parse_into(value, url, url::StartState::query)) {
    return fail("invalid search pattern: " + std::string(value));
  }
  return *url.query;
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  url.fragment = std::string();
  if (!url::parse_into(value, url, url::StartState::fragment)) {
    return fail("invalid hash pattern: " + std::string(value));
  }
  return *url.fragment;
}

}  // namespace framework::url_pattern
