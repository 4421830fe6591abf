/*
 * Builds a processed UrlPatternInit from a caller's init and optional base URL. Missing components
 * are first inherited from the parsed base in the order protocol, hostname, port, pathname,
 * search, hash, and inheritance stops at the first component the init sets. Username and password
 * are inherited only outside pattern mode. Each component the init gives is then stripped of its
 * leading or trailing punctuation and, except in pattern mode, canonicalized. A base that fails to
 * parse or any failing canonicalization makes the whole call fail.
 */
#include "url_pattern/process_init.hpp"

#include "url_pattern/canonicalize.hpp"
#include "url_pattern/pattern_string.hpp"
#include "url_pattern/url_record.hpp"

namespace framework::url_pattern {
namespace {

std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  // In pattern mode, base text is escaped so that its characters stay literal; a base path "/a(b)"
  // becomes "/a\(b\)".
  return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  // In pattern text, an escaped "\/" or a group opened as "{/" also starts with a slash.
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Applies `canonicalize` to address texts; pattern texts stay as written.
Result<std::string> for_type(std::string_view value, InitType type,
                             Result<std::string> (*canonicalize)(std::string_view)) {
  if (type == InitType::pattern) return std::string(value);
  return canonicalize(value);
}

}  // namespace

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  std::optional<url::UrlRecord> base;
  if (init.base_url) {
    auto parsed_base = url::parse(*init.base_url);
    if (!parsed_base) return fail("invalid base URL: " + *init.base_url);
    base = std::move(*parsed_base);
    const bool has_protocol = init.protocol.has_value();
    const bool has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value();
    const bool has_pathname = init.pathname.has_value();
    const bool has_search = init.search.has_value();
    if (!has_protocol) result.protocol = process_base_url_string(base->scheme, type);
    // Username is inherited only when the init sets none of the components before it, and password
    // also requires no username.
    if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port &&
        !init.username) {
      result.username = process_base_url_string(base->username, type);
    }
    if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base->password, type);
    }
    if (!has_protocol && !has_hostname) {
      result.hostname = process_base_url_string(base->host.value_or(""), type);
    }
    if (!has_protocol && !has_hostname && !has_port) {
      // A port from the base is digits only and needs no escaping; a base without a port gives an
      // empty string.
      result.port = base->port ? std::to_string(*base->port) : std::string();
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(url::serialize_path(*base), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
      result.search = process_base_url_string(base->query.value_or(""), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search && !init.hash) {
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
    }
  }

  if (init.protocol) {
    std::string_view stripped = *init.protocol;
    // A trailing colon is dropped, so "https:" becomes "https".
    if (stripped.ends_with(':')) stripped.remove_suffix(1);
    auto protocol = for_type(stripped, type, canonicalize_protocol);
    if (!protocol) return fail(protocol.error());
    result.protocol = std::move(*protocol);
  }
  if (init.username) {
    auto username = for_type(*init.username, type, canonicalize_username);
    if (!username) return fail(username.error());
    result.username = std::move(*username);
  }
  if (init.password) {
    auto password = for_type(*init.password, type, canonicalize_password);
    if (!password) return fail(password.error());
    result.password = std::move(*password);
  }
  if (init.hostname) {
    auto hostname = for_type(*init.hostname, type, canonicalize_hostname);
    if (!hostname) return fail(hostname.error());
    result.hostname = std::move(*hostname);
  }
  if (init.port) {
    if (type == InitType::pattern) {
      result.port = *init.port;
    } else {
      // Uses the protocol already settled above, whether from the init or the base, so protocol
      // must be processed before port.
      auto port = canonicalize_port(*init.port, result.protocol);
      if (!port) return fail(port.error());
      result.port = std::move(*port);
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname replaces the last base segment: base "/a/b" with "c" gives "/a/c".
    // Escaping the base path leaves its slashes as they are.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      // A relative pathname replaces the last segment of the base's path.
      const std::string base_path = process_base_url_string(url::serialize_path(*base), type);
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (type == InitType::url) {
      // An empty or special protocol gets hierarchical path rules, and any other protocol gets
      // opaque-path rules.
      const std::string protocol = result.protocol.value_or("");
      auto canonical = protocol.empty() || url::is_special_scheme(protocol)
                           ? canonicalize_pathname(pathname)
                           : canonicalize_opaque_pathname(pathname);
      if (!canonical) return fail(canonical.error());
      pathname = std::move(*canonical);
    }
    result.pathname = std::move(pathname);
  }
  if (init.search) {
    std::string_view stripped = *init.search;
    // A leading question mark is dropped, so "?q=1" becomes "q=1".
    if (stripped.starts_with('?')) stripped.remove_prefix(1);
    auto search = for_type(stripped, type, canonicalize_search);
    if (!search) return fail(search.error());
    result.search = std::move(*search);
  }
  if (init.hash) {
    std::string_view stripped = *init.hash;
    // A leading hash mark is dropped before canonicalizing, so "#top" becomes "top".
    if (stripped.starts_with('#')) stripped.remove_prefix(1);
    auto hash = for_type(stripped, type, canonicalize_hash);
    if (!hash) return fail(hash.error());
    result.hash = std::move(*hash);
  }
  return result;
}

}  // namespace framework::url_pattern
