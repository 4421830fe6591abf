#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework {

// The components of an address pattern, or of an address to match, given one by one. An absent
// component is inherited from `base_url` where that applies, or else matches anything (in a
// pattern) or counts as empty (in an address).
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;
};

struct UrlPatternComponentResult {
  std::string input;
  // Each group's text keyed by its name (numbered groups by "0", "1", ...); an optional group
  // that did not take part in the match has no text.
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

// An address parsed once, so that many patterns can test it without parsing it again.
class UrlPatternAddress {
 public:
  // Nothing when the text is not an absolute address.
  static std::optional<UrlPatternAddress> parse(std::string_view url);

 private:
  friend class UrlPattern;
  UrlPatternInit components_;
};

// A compiled address pattern of the WHATWG URL Pattern standard, such as
// "https://*:*" or "asset://localhost/*". Compiled once, it may be tested from any thread.
// Hosts that need international domain-name processing are not supported: such a pattern
// fails to compile and such an address does not match.
class UrlPattern {
 public:
  // A constructor string, resolved against `base_url` when one is given (an empty base is given
  // and fails to parse). A relative pattern without a base fails.
  static Result<UrlPattern> compile(std::string_view pattern,
                                    std::optional<std::string_view> base_url = std::nullopt);
  static Result<UrlPattern> compile(const UrlPatternInit& components);

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  ~UrlPattern();

  // Whether the address (relative to `base` when given) matches every component. An address
  // that does not parse does not match.
  bool test(std::string_view url, std::optional<std::string_view> base = std::nullopt) const;
  bool test(const UrlPatternInit& components) const;
  // Like test(url), without recording the matched groups.
  bool test(const UrlPatternAddress& address) const;
  std::optional<UrlPatternResult> exec(std::string_view url,
                                       std::optional<std::string_view> base = std::nullopt) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& components) const;

  // The normalized pattern string of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

 private:
  struct Components;
  explicit UrlPattern(std::unique_ptr<Components> components);
  std::optional<UrlPatternResult> match(const UrlPatternInit& input) const;
  std::unique_ptr<Components> components_;
};

}  // namespace framework
