#include "framework/remote_pattern.hpp"

namespace framework {

Result<RemotePattern> RemotePattern::compile(std::string_view text) {
  auto parsed = UrlPattern::compile(text);
  if (!parsed) return fail(parsed.error());
  auto anything_if_empty = [](const std::string& component, bool root_too) {
    return component.empty() || (root_too && component == "/") ? std::string("*") : component;
  };
  UrlPatternInit components{
      .protocol = parsed->protocol(),
      .username = parsed->username(),
      .password = parsed->password(),
      .hostname = parsed->hostname(),
      .port = parsed->port(),
      .pathname = anything_if_empty(parsed->pathname(), true),
      .search = anything_if_empty(parsed->search(), false),
      .hash = anything_if_empty(parsed->hash(), false),
      .base_url = std::nullopt,
  };
  auto pattern = UrlPattern::compile(components);
  if (!pattern) return fail(pattern.error());
  return RemotePattern(
      std::make_shared<const Compiled>(Compiled{std::string(text), std::move(*pattern)}));
}

bool RemotePattern::matches(std::string_view url) const {
  auto address = UrlPatternAddress::parse(url);
  // A URL text that does not parse as an address matches no pattern.
  return address && matches(*address);
}

bool RemotePattern::matches(const UrlPatternAddress& address) const {
  return compiled_->pattern.test(address);
}

}  // namespace framework
