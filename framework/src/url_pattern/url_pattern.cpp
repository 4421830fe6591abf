/*
 * Compiles URL patterns and matches addresses against them component by component. compile() turns
 * a constructor string or a component set into eight compiled components, each with its own
 * canonicalizer and options, held in Components. exec() and test() either parse the candidate
 * address with the URL parser or canonicalize given components as address text. They then hand the
 * eight strings to match(), which runs them in a fixed order and collects each component's named
 * groups. UrlPatternAddress keeps an already parsed address so test() can check it without parsing
 * again.
 */
#include "framework/url_pattern.hpp"

#include <array>

#include "url_pattern/canonicalize.hpp"
#include "url_pattern/component.hpp"
#include "url_pattern/constructor_string.hpp"
#include "url_pattern/process_init.hpp"
#include "url_pattern/url_record.hpp"

namespace framework {

using url_pattern::Component;

struct UrlPattern::Components {
  Component protocol;
  Component username;
  Component password;
  Component hostname;
  Component port;
  Component pathname;
  Component search;
  Component hash;
};

namespace {

// Counts as an IPv6 literal when the pattern starts with '[', or with '{' or an escaping backslash
// directly before '['. So "{[" counts but "x[" does not, and input shorter than two characters
// never counts.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// Group values from match_component are keyed by the component's group names, matched by position.
// A failed match gives nullopt; on success the input text is kept in the result.
std::optional<UrlPatternComponentResult> match_one(const Component& component,
                                                   const std::string& input) {
  auto groups = url_pattern::match_component(component, input);
  if (!groups) return std::nullopt;
  UrlPatternComponentResult result{input, {}};
  for (std::size_t i = 0; i < groups->size(); ++i) {
    result.groups[component.group_names[i]] = std::move((*groups)[i]);
  }
  return result;
}

// Absent host, port, query and fragment become empty strings and the path is serialized, so every
// component is plain text for matching.
UrlPatternInit components_of(const url::UrlRecord& parsed) {
  UrlPatternInit components;
  components.protocol = parsed.scheme;
  components.username = parsed.username;
  components.password = parsed.password;
  components.hostname = parsed.host.value_or("");
  components.port = parsed.port ? std::to_string(*parsed.port) : std::string();
  components.pathname = url::serialize_path(parsed);
  components.search = parsed.query.value_or("");
  components.hash = parsed.fragment.value_or("");
  return components;
}

}  // namespace

UrlPattern::UrlPattern(std::unique_ptr<Components> components)
    : components_(std::move(components)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

Result<UrlPattern> UrlPattern::compile(std::string_view pattern,
                                       std::optional<std::string_view> base_url) {
  auto init = url_pattern::parse_constructor_string(pattern);
  if (!init) return fail(init.error());
  // A pattern without a protocol is relative and compiles only with a base address, from which
  // process_init fills the missing parts.
  if (!base_url && !init->protocol) {
    return fail("invalid pattern: a relative pattern needs a base URL: " + std::string(pattern));
  }
  if (base_url) init->base_url = std::string(*base_url);
  return compile(*init);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& components) {
  using namespace url_pattern;
  auto processed = process_init(components, InitType::pattern);
  if (!processed) return fail(processed.error());
  UrlPatternInit& init = *processed;
  for (auto* component : {&init.protocol, &init.username, &init.password, &init.hostname,
                          &init.port, &init.pathname, &init.search, &init.hash}) {
    // Components still missing after processing become "*", which matches anything.
    if (!*component) *component = "*";
  }
  const auto default_port = url::default_port(*init.protocol);
  // A port equal to the protocol's default, such as "443" for "https", becomes empty, because
  // parsed addresses also drop default ports. A "*" protocol has no default, so its port is kept.
  if (default_port && init.port == std::to_string(*default_port)) init.port = std::string();

  auto result = std::make_unique<Components>();
  const auto compile_into = [](Component& target, const std::string& input, EncodingCallback encode,
                               const Options& options) -> Result<void> {
    auto compiled = compile_component(input, encode, options);
    if (!compiled) return fail(compiled.error());
    target = std::move(*compiled);
    return {};
  };
  // Components compile in a fixed order and stop at the first error. The protocol must come first
  // because the pathname's canonicalizer depends on whether it matches a special scheme.
  Result<void> step =
      compile_into(result->protocol, *init.protocol, canonicalize_protocol, default_options);
  if (step) {
    step = compile_into(result->username, *init.username, canonicalize_username, default_options);
  }
  if (step) {
    step = compile_into(result->password, *init.password, canonicalize_password, default_options);
  }
  if (step) {
    step = compile_into(result->hostname, *init.hostname,
                        hostname_pattern_is_ipv6(*init.hostname) ? canonicalize_ipv6_hostname
                                                                 : canonicalize_hostname,
                        hostname_options);
  }
  if (step) {
    step = compile_into(result->port, *init.port, canonicalize_port_alone, default_options);
  }
  if (step) {
    // Special schemes get path canonicalization and path options; other protocols treat the path
    // as opaque.
    step = protocol_matches_a_special_scheme(result->protocol)
               ? compile_into(result->pathname, *init.pathname, canonicalize_pathname,
                              pathname_options)
               : compile_into(result->pathname, *init.pathname, canonicalize_opaque_pathname,
                              default_options);
  }
  if (step) step = compile_into(result->search, *init.search, canonicalize_search, default_options);
  if (step) step = compile_into(result->hash, *init.hash, canonicalize_hash, default_options);
  if (!step) return fail(step.error());
  return UrlPattern(std::move(result));
}

bool UrlPattern::test(std::string_view url, std::optional<std::string_view> base) const {
  return exec(url, base).has_value();
}

bool UrlPattern::test(const UrlPatternInit& components) const {
  return exec(components).has_value();
}

// An unparsable base or address gives nullopt, the same as no match, so test() cannot tell the two
// apart.
std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url,
                                                 std::optional<std::string_view> base) const {
  std::optional<url::UrlRecord> base_record;
  if (base) {
    auto parsed = url::parse(*base);
    if (!parsed) return std::nullopt;
    base_record = std::move(*parsed);
  }
  auto parsed = url::parse(url, base_record ? &*base_record : nullptr);
  if (!parsed) return std::nullopt;
  return match(components_of(*parsed));
}

std::optional<UrlPatternAddress> UrlPatternAddress::parse(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed) return std::nullopt;
  UrlPatternAddress address;
  address.components_ = components_of(*parsed);
  return address;
}

// Checks the pre-parsed components in the same order as match() but collects no groups. Absent
// components are tested as empty strings.
bool UrlPattern::test(const UrlPatternAddress& address) const {
  const UrlPatternInit& input = address.components_;
  const std::array<std::pair<const Component*, const std::optional<std::string>*>, 8> steps{{
      {&components_->protocol, &input.protocol},
      {&components_->username, &input.username},
      {&components_->password, &input.password},
      {&components_->hostname, &input.hostname},
      {&components_->port, &input.port},
      {&components_->pathname, &input.pathname},
      {&components_->search, &input.search},
      {&components_->hash, &input.hash},
  }};
  for (const auto& [component, text] : steps) {
    if (!url_pattern::component_matches(*component, text->value_or(""))) return false;
  }
  return true;
}

// The given components are canonicalized as address text first; a failure there is reported as no
// match.
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& components) const {
  auto processed = url_pattern::process_init(components, url_pattern::InitType::url);
  if (!processed) return std::nullopt;
  return match(*processed);
}

std::optional<UrlPatternResult> UrlPattern::match(const UrlPatternInit& input) const {
  // Components are tested in order and the first mismatch ends the test, so an address of
  // another scheme never reaches the more expensive path and query expressions.
  UrlPatternResult result;
  const std::array<std::pair<const Component*, UrlPatternComponentResult*>, 8> steps{{
      {&components_->protocol, &result.protocol},
      {&components_->username, &result.username},
      {&components_->password, &result.password},
      {&components_->hostname, &result.hostname},
      {&components_->port, &result.port},
      {&components_->pathname, &result.pathname},
      {&components_->search, &result.search},
      {&components_->hash, &result.hash},
  }};
  const std::array<const std::optional<std::string>*, 8> inputs{
      &input.protocol, &input.username, &input.password, &input.hostname,
      &input.port,     &input.pathname, &input.search,   &input.hash};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Absent inputs match as empty text. A mismatch discards the partly filled result.
    auto matched = match_one(*steps[i].first, inputs[i]->value_or(""));
    if (!matched) return std::nullopt;
    *steps[i].second = std::move(*matched);
  }
  return result;
}

// Each accessor returns the component's pattern text as compile_component stored it.
const std::string& UrlPattern::protocol() const {
  return components_->protocol.pattern;
}
const std::string& UrlPattern::username() const {
  return components_->username.pattern;
}
const std::string& UrlPattern::password() const {
  return components_->password.pattern;
}
const std::string& UrlPattern::hostname() const {
  return components_->hostname.pattern;
}
const std::string& UrlPattern::port() const {
  return components_->port.pattern;
}
const std::string& UrlPattern::pathname() const {
  return components_->pathname.pattern;
}
const std::string& UrlPattern::search() const {
  return components_->search.pattern;
}
const std::string& UrlPattern::hash() const {
  return components_->hash.pattern;
}

}  // namespace framework
