/*
 * Checks the URL pattern compiler and matcher in two ways: a parameterized suite that replays
 * every entry of a shared JSON conformance file, and hand-written cases for address patterns, very
 * long inputs, pathological patterns, refused patterns and group capture. For each data entry,
 * skip_reason first decides whether it runs. compile_from then turns the entry's "pattern" array
 * into a compile call, and each of the eight component pattern strings is compared with
 * "expected_obj", or with default_pattern_string where the entry says nothing. Finally exec_with
 * runs the "inputs" and every component's input and groups are compared with "expected_match". The
 * name-keyed helpers let these loops walk component_names instead of naming each member.
 */
#include "framework/url_pattern.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using framework::UrlPattern;
using framework::UrlPatternComponentResult;
using framework::UrlPatternInit;
using framework::UrlPatternResult;
using nlohmann::json;

// The eight components in the order every loop below compares them; field, pattern_string and
// component_result recognise exactly these names.
constexpr std::array<const char*, 8> component_names{"protocol", "username", "password", "hostname",
                                                     "port",     "pathname", "search",   "hash"};

// Maps a data key to the matching optional member of init, so init_from can fill a dictionary
// without a switch per key. Any name not listed here, "base_url" included, lands in base_url.
std::optional<std::string>& field(UrlPatternInit& init, std::string_view name) {
  if (name == "protocol") return init.protocol;
  if (name == "username") return init.username;
  if (name == "password") return init.password;
  if (name == "hostname") return init.hostname;
  if (name == "port") return init.port;
  if (name == "pathname") return init.pathname;
  if (name == "search") return init.search;
  if (name == "hash") return init.hash;
  return init.base_url;
}

// Any name not listed here, including a misspelt one, falls through to the hash pattern; callers
// pass only entries of component_names.
const std::string& pattern_string(const UrlPattern& pattern, std::string_view name) {
  if (name == "protocol") return pattern.protocol();
  if (name == "username") return pattern.username();
  if (name == "password") return pattern.password();
  if (name == "hostname") return pattern.hostname();
  if (name == "port") return pattern.port();
  if (name == "pathname") return pattern.pathname();
  if (name == "search") return pattern.search();
  return pattern.hash();
}

// Same mapping as pattern_string but over a match result; an unlisted name again yields the hash
// component.
const UrlPatternComponentResult& component_result(const UrlPatternResult& result,
                                                  std::string_view name) {
  if (name == "protocol") return result.protocol;
  if (name == "username") return result.username;
  if (name == "password") return result.password;
  if (name == "hostname") return result.hostname;
  if (name == "port") return result.port;
  if (name == "pathname") return result.pathname;
  if (name == "search") return result.search;
  return result.hash;
}

// The data spells the base as "baseURL", which is renamed to the name that field falls back on.
// Every value must be a JSON string, because get<std::string>() throws for any other type.
UrlPatternInit init_from(const json& object) {
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    field(init, key == "baseURL" ? "base_url" : key) = value.get<std::string>();
  }
  return init;
}

// A byte counts as non-ASCII when its high bit is set, which is how UTF-8 marks every byte of a
// multi-byte character.
bool has_non_ascii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Why a case of the shared conformance data is not run here, or nothing when it is.
std::optional<std::string> skip_reason(const json& entry) {
  const json& pattern = entry["pattern"];
  for (const auto& argument : pattern) {
    // A dictionary argument carrying ignoreCase holds pattern options rather than components, and
    // this pattern API has no place for them.
    if (argument.is_object() && argument.contains("ignoreCase")) {
      return "pattern options (ignoreCase) are not supported: addresses are matched "
             "case-sensitively";
    }
  }
  // A pattern given as [dictionary, string] pairs components with a base URL. compile() accepts
  // either a dictionary or text with an optional base, so this combination cannot be expressed.
  if (pattern.size() == 2 && pattern[0].is_object() && pattern[1].is_string()) {
    return "a base URL beside a component dictionary cannot be passed to compile()";
  }
  // value() yields an empty array when "inputs" is absent, so a missing key counts as no inputs
  // rather than throwing.
  const json inputs = entry.value("inputs", json::array());
  if (inputs.size() == 2 && inputs[0].is_object()) {
    return "a base URL beside a component dictionary cannot be passed to test()/exec()";
  }
  // A non-ASCII host that the case expects in its punycode form.
  if (has_non_ascii(entry.dump(-1, ' ', false)) && entry.dump().find("xn--") != std::string::npos) {
    // Both checks scan the whole serialized entry, not only the host. The dump with ensure_ascii
    // false keeps raw UTF-8 bytes so has_non_ascii can see them, and any "xn--" label anywhere is
    // enough for the second condition.
    return "international domain names (IDNA, punycode) are not supported";
  }
  return std::nullopt;
}

// The index is the entry's position in the data file; it names the test instance and is what
// PrintTo prints.
struct DataCase {
  std::size_t index;
  json entry;
};

// gtest prints parameters through PrintTo. Printing only the index keeps failure lines short,
// while the SCOPED_TRACE in the test shows the full entry.
void PrintTo(const DataCase& data_case, std::ostream* out) {
  *out << "case " << data_case.index;
}

// Runs when the suite is instantiated, before any test. json::parse throws on a missing or
// malformed file, so such a problem surfaces at registration. Position i becomes the index, so
// data[7] is reported as case_007.
std::vector<DataCase> load_cases() {
  std::ifstream file(KELVADORE_URLPATTERN_DATA);
  const json data = json::parse(file);
  std::vector<DataCase> cases;
  for (std::size_t i = 0; i < data.size(); ++i) cases.push_back({i, data[i]});
  return cases;
}

// Mirrors the data's argument list. No arguments compiles a default init. A leading object is a
// component dictionary; its base-string partner has already been skipped. Otherwise the first
// argument is pattern text and an optional second one is its base.
framework::Result<UrlPattern> compile_from(const json& pattern) {
  if (pattern.empty()) return UrlPattern::compile(UrlPatternInit{});
  if (pattern[0].is_object()) return UrlPattern::compile(init_from(pattern[0]));
  std::optional<std::string> base;
  if (pattern.size() > 1) base = pattern[1].get<std::string>();
  return UrlPattern::compile(pattern[0].get<std::string>(), base);
}

// Same shape for the inputs. With no inputs a default init is executed. An empty optional means
// the pattern did not match.
std::optional<UrlPatternResult> exec_with(const UrlPattern& pattern, const json& inputs) {
  if (inputs.empty()) return pattern.exec(UrlPatternInit{});
  if (inputs[0].is_object()) return pattern.exec(init_from(inputs[0]));
  std::optional<std::string> base;
  if (inputs.size() > 1) base = inputs[1].get<std::string>();
  return pattern.exec(inputs[0].get<std::string>(), base);
}

// Entries without the key report false; otherwise the result is whether any item under the key
// equals the component name.
bool listed(const json& entry, const char* key, std::string_view component) {
  if (!entry.contains(key)) return false;
  for (const auto& name : entry[key]) {
    if (name == component) return true;
  }
  return false;
}

// The pattern string a component is expected to normalize to when the case does not say:
// the text given for it, a wildcard after a more general component, or the base URL's value.
std::string default_pattern_string(const json& entry, std::string_view component) {
  const json& pattern = entry["pattern"];
  // Components the case lists as exactly empty normalize to "" before any other rule applies.
  if (listed(entry, "exactly_empty_components", component)) return "";
  const bool dictionary = !pattern.empty() && pattern[0].is_object();
  // Text given for the component is expected back as written. An empty string falls through to the
  // wildcard and base rules instead.
  if (dictionary && pattern[0].contains(component) &&
      !pattern[0][std::string(component)].get<std::string>().empty()) {
    return pattern[0][std::string(component)];
  }
  // For each component, the dictionary keys whose presence makes it default to a wildcard. For
  // example, a dictionary giving only "hostname" expects "*" for port, pathname, search and hash,
  // while protocol goes on to the base rule below.
  static const std::map<std::string_view, std::vector<std::string>> earlier{
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  // Only a dictionary names components one by one; a text pattern goes straight to the base rule.
  if (dictionary) {
    for (const auto& name : earlier.at(component)) {
      if (pattern[0].contains(name)) return "*";
    }
  }
  std::optional<std::string> base;
  // When both are present, a base string after the pattern replaces one given inside the
  // dictionary, because it is assigned second.
  if (dictionary && pattern[0].contains("baseURL")) base = pattern[0]["baseURL"];
  if (pattern.size() > 1 && pattern[1].is_string()) base = pattern[1];
  // Username and password are never inherited from the base, so without text of their own they
  // stay "*".
  if (base && component != "username" && component != "password") {
    // The base address's own components, as a pattern that matches everything reports them.
    const auto everything = UrlPattern::compile(UrlPatternInit{});
    // The base is parsed by executing it against the empty-init pattern, which matches everything.
    // If it does not parse, the component falls back to "*".
    const auto parsed = everything->exec(*base);
    if (parsed) return component_result(*parsed, component).input;
  }
  return "*";
}

// Has no setup of its own; it exists so that TEST_P receives one DataCase per entry through
// GetParam().
class UrlPatternData : public testing::TestWithParam<DataCase> {};

TEST_P(UrlPatternData, MatchesTheSharedConformanceData) {
  const json& entry = GetParam().entry;
  SCOPED_TRACE(entry.dump());
  // GTEST_SKIP records the reason, marks this instance as skipped and returns from the test body.
  if (const auto reason = skip_reason(entry)) GTEST_SKIP() << *reason;

  const auto pattern = compile_from(entry["pattern"]);
  // An expected_obj of "error" means compilation must fail. value() yields null when the key is
  // absent, and null never equals "error".
  if (entry.value("expected_obj", json()) == "error") {
    EXPECT_FALSE(pattern.has_value());
    return;
  }
  // ASSERT stops the test here, so every later dereference of pattern only runs when it holds a
  // value; error() explains a refusal.
  ASSERT_TRUE(pattern.has_value()) << pattern.error();

  const json expected_obj = entry.value("expected_obj", json::object());
  // Every component is checked, including those the case leaves out, which use the derived
  // default.
  for (const char* component : component_names) {
    const std::string expected = expected_obj.contains(component)
                                     ? expected_obj[component].get<std::string>()
                                     : default_pattern_string(entry, component);
    EXPECT_EQ(pattern_string(*pattern, component), expected) << component;
  }

  const json inputs = entry.value("inputs", json::array());
  const json& expected_match = entry["expected_match"];
  const auto result = exec_with(*pattern, inputs);
  // A null expected_match means the inputs must not match at all.
  if (expected_match.is_null()) {
    EXPECT_FALSE(result.has_value());
    return;
  }
  ASSERT_TRUE(result.has_value());
  for (const char* component : component_names) {
    // A component missing from expected_match is expected to have empty input. Its default
    // wildcard then captures the empty text as group "0", unless the case lists the component as
    // exactly empty, in which case no groups are expected.
    json expected = expected_match.value(component, json());
    if (expected.is_null()) {
      expected = {{"input", ""}, {"groups", json::object()}};
      if (!listed(entry, "exactly_empty_components", component)) expected["groups"]["0"] = "";
    }
    const auto& actual = component_result(*result, component);
    EXPECT_EQ(actual.input, expected["input"].get<std::string>()) << component;
    // The expected groups are rebuilt in the same map type as actual.groups so the two compare
    // directly; JSON null becomes nullopt for a group that took no part in the match.
    std::map<std::string, std::optional<std::string>> groups;
    for (const auto& [name, value] : expected["groups"].items()) {
      groups[name] = value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
    }
    EXPECT_EQ(actual.groups, groups) << component;
  }
}

// Each entry becomes one instance named by its zero-padded index, e.g. index 7 gives "case_007".
// The 16-byte buffer fits "case_", ten digits and the terminator; snprintf truncates anything
// longer.
INSTANTIATE_TEST_SUITE_P(Shared, UrlPatternData, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<DataCase>& param_info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "case_%03zu", param_info.param.index);
                           return std::string(name);
                         });

}  // namespace

namespace {

// Used where compilation must succeed. A refusal is reported with the pattern text and error
// through a non-fatal EXPECT, and the pattern is moved out of the result.
UrlPattern compiled(std::string_view text) {
  auto pattern = UrlPattern::compile(text);
  EXPECT_TRUE(pattern.has_value()) << text << ": " << pattern.error();
  return std::move(*pattern);
}

TEST(UrlPatternRemoteAddresses, MatchThePermissionTablePatterns) {
  const struct {
    const char* pattern;
    const char* address;
    bool matches;
  } cases[] = {
      {"https://*:*", "https://app.marrowfen.com/app", true},
      {"https://*:*", "https://app.marrowfen.com:8443/app?page=2#top", true},
      {"https://*:*", "https://user:secret@[::1]:1/", true},
      {"https://*:*", "http://app.marrowfen.com/app", false},
      {"https://*:*", "tindra://localhost/", false},
      {"http://*:*", "http://127.0.0.1:8080/x", true},
      {"http://*:*", "http://localhost/", true},
      {"http://*:*", "https://127.0.0.1:8080/x", false},
      {"file://*", "file:///tmp/x", true},
      {"file://*", "file:///", true},
      {"file://*", "https://tmp/x", false},
      {"asset://localhost/*", "asset://localhost/foo", true},
      {"asset://localhost/*", "asset://localhost/", true},
      {"asset://localhost/*", "asset://localhost/a/b?c#d", true},
      {"asset://localhost/*", "asset://localhost", false},
      {"asset://localhost/*", "asset://otherhost/foo", false},
      {"asset://localhost/*", "asset://localhost:8080/foo", false},
      {"asset://localhost/*", "tindra://localhost/foo", false},
      // Not an address at all: no match rather than an error.
      {"https://*:*", "not an address", false},
      {"https://*:*", "https://exa mple.com/", false},
      {"https://*:*", "", false},
  };
  // Each case compiles its pattern anew. test() answers false rather than failing for text that is
  // not an address at all, as the last three cases require.
  for (const auto& c : cases) {
    EXPECT_EQ(compiled(c.pattern).test(c.address), c.matches) << c.pattern << " " << c.address;
  }
}

TEST(UrlPatternRemoteAddresses, NormalizeToTheExpectedComponents) {
  const struct {
    const char* text;
    std::array<const char*, 8> components;
  } cases[] = {
      {"https://*:*", {"https", "*", "*", "*", "*", "*", "*", "*"}},
      {"http://*:*", {"http", "*", "*", "*", "*", "*", "*", "*"}},
      {"file://*", {"file", "*", "*", "*", "", "*", "*", "*"}},
      {"asset://localhost/*", {"asset", "*", "*", "localhost", "", "/*", "*", "*"}},
  };
  // Components are listed in component_names order. Port is "" for the file and asset patterns,
  // which name no port, while "*:*" makes it a wildcard.
  for (const auto& c : cases) {
    const UrlPattern pattern = compiled(c.text);
    for (std::size_t i = 0; i < component_names.size(); ++i) {
      EXPECT_EQ(pattern_string(pattern, component_names[i]), c.components[i])
          << c.text << " " << component_names[i];
    }
  }
}

// A page address can be megabytes long (a long query, a data address); matching it must not
// recurse per character, and no length makes a component stop matching.
TEST(UrlPatternRemoteAddresses, LongAddressesMatchWithoutExhaustingTheStack) {
  // One mebibyte of 'a' goes into path, query and fragment at once, more than any per-character
  // recursion could survive.
  const std::string long_text(1024 * 1024, 'a');
  EXPECT_TRUE(
      compiled("https://*:*")
          .test("https://app.marrowfen.com/" + long_text + "?" + long_text + "#" + long_text));
  EXPECT_TRUE(compiled("asset://localhost/*").test("asset://localhost/" + long_text));
  EXPECT_TRUE(compiled("https://*:*/:name").test("https://example.com/" + long_text));
  // ":name" matches one path segment of any length, so the extra "/x" segment makes the same
  // pattern fail.
  EXPECT_FALSE(compiled("https://*:*/:name").test("https://example.com/" + long_text + "/x"));

  // Group "run" must be all 'a' and the query number all digits. Both captures are checked at full
  // length, and a trailing 'b' or a non-digit query must fail.
  const UrlPattern custom = compiled("https://*:*/:run(a+)/x?q=(\\d+)");
  const std::string long_number(4096, '7');
  const auto result = custom.exec("https://example.com/" + long_text + "/x?q=" + long_number);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->pathname.groups.at("run"), long_text);
  EXPECT_EQ(result->search.groups.at("0"), long_number);
  EXPECT_FALSE(custom.test("https://example.com/" + long_text + "b/x?q=1"));
  EXPECT_FALSE(custom.test("https://example.com/a/x?q=" + long_text));
}

// Patterns on which a backtracking matcher takes exponential or high polynomial time. They must
// finish with the right answer; CTest's timeout for this executable fails them otherwise.
TEST(UrlPatternRemoteAddresses, PathologicalPatternsAnswerInLinearTime) {
  // "**" gives two adjacent wildcards that can split the 30-character host in many ways. Without
  // ".example.com" nothing matches; with it, the whole host is expected in group "0".
  const std::string host(30, 'a');
  const UrlPattern wildcards = compiled("https://**.example.com/");
  EXPECT_FALSE(wildcards.test("https://" + host + "/"));
  const auto host_result = wildcards.exec("https://" + host + ".example.com/");
  ASSERT_TRUE(host_result.has_value());
  EXPECT_EQ(host_result->hostname.groups.at("0"), host);

  UrlPatternInit segments_init;
  // Four named groups share one segment, and each takes the shortest text the rest allows. With
  // 800 'a's, a, b and c get one character each and d gets the remaining 797, hence
  // path.substr(3). Without the trailing "/x" the input cannot match.
  segments_init.pathname = "/:a:b:c:d/x";
  const auto segments = UrlPattern::compile(segments_init);
  ASSERT_TRUE(segments.has_value()) << segments.error();
  const std::string path(800, 'a');
  EXPECT_FALSE(segments->test("https://example.com/" + path));
  const auto path_result = segments->exec("https://example.com/" + path + "/x");
  ASSERT_TRUE(path_result.has_value());
  const std::map<std::string, std::optional<std::string>> lazy_groups{
      {"a", "a"}, {"b", "a"}, {"c", "a"}, {"d", path.substr(3)}};
  EXPECT_EQ(path_result->pathname.groups, lazy_groups);
}

TEST(UrlPatternCompile, RefusesMalformedAndUnsupportedPatterns) {
  const char* refused[] = {
      "/relative/without/base",        // a relative pattern needs a base
      "https://*:*/(\\m)",             // an escape that unicode-mode expressions do not have
      "https://*:*/(\\-)",             // '-' may be escaped only in a class
      "https://*:*/(a",                // an unclosed group
      "https://*:*/(a**)",             // a quantifier with nothing to repeat
      "https://*:*/(a{2,1})",          // a count range out of order
      "https://*:*/(a{2)",             // an incomplete count
      "https://*:*/(])",               // a lone bracket
      "https://*:*/([b-a])",           // a class range out of order
      "https://*:*/([\\d-z])",         // a class escape as a range end
      "https://*:*/(\\u{110000})",     // beyond the last code point
      "https://*:*/:a/:a",             // a duplicate group name
      "https://caf\xC3\xA9.example/",  // would need IDNA
      "https://*:99999/",              // not a port
  };
  // Every listed text must be refused. The two lines after it show that a relative pattern
  // compiles once a base is given, but an empty base string does not count as one.
  for (const char* text : refused) EXPECT_FALSE(UrlPattern::compile(text).has_value()) << text;
  EXPECT_TRUE(UrlPattern::compile("/relative", "https://example.com/base/").has_value());
  EXPECT_FALSE(UrlPattern::compile("/relative", "").has_value());
}

// Valid ECMAScript that the linear-time matcher cannot run is refused when the pattern is
// compiled, with an error that names the group and the reason, never by failing to match later.
TEST(UrlPatternCompile, RefusesGroupsTheLinearMatcherCannotRun) {
  // Each "a{1000}" stays within the per-repetition limit, so only the total size of 1000 such
  // copies can cause the refusal.
  const std::string program_too_large = [] {
    std::string text = "https://*:*/(";
    for (int i = 0; i < 1000; ++i) text += "a{1000}";
    return text + ")";
  }();
  const struct {
    std::string pattern;
    std::vector<std::string> message_parts;
  } cases[] = {
      {"https://*:*/((?=a)\\w+)", {"((?=a)\\w+)", "lookahead assertions", "linear time"}},
      {"https://*:*/(a(?!b))", {"(a(?!b))", "lookahead assertions"}},
      {"https://*:*/((?<=a)b)", {"((?<=a)b)", "lookbehind assertions"}},
      {"https://*:*/(a(?<!b))", {"lookbehind assertions"}},
      {"https://*:*/:x/(\\1)", {"(\\1)", "backreferences", "linear time"}},
      {"https://*:*/(a\\k<x>)", {"named backreferences"}},
      {"https://*:*/((?<x>a))", {"named capture groups"}},
      {"https://*:*/(\\p{L}+)", {"Unicode property escapes"}},
      {"https://*:*/(a(?i:b))", {"inline flag modifiers"}},
      {"https://*:*/(a{1001})", {"(a{1001})", "repetition counts over 1000"}},
      {"https://*:*/((?:a{100}){100})", {"nested repetitions multiply to more than 1000"}},
      {program_too_large, {"too large for the matcher's memory limit"}},
  };
  // ASSERT_FALSE stops at the first pattern that compiles. Every listed fragment must then appear
  // in the error: the offending group's text, the feature, or the limit.
  for (const auto& c : cases) {
    const auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_FALSE(pattern.has_value()) << c.pattern;
    for (const auto& part : c.message_parts) {
      EXPECT_THAT(pattern.error(), testing::HasSubstr(part)) << c.pattern;
    }
  }
}

// The pattern combines a named host group, an unnamed "*" that is numbered "0", a digit-only
// custom group and an optional "{/:tab}" group.
TEST(UrlPatternExec, ReportsNamedAndNumberedGroups) {
  const auto result = compiled("https://:sub.example.com/*/:id(\\d+){/:tab}?")
                          .exec("https://shop.example.com/products/list/42");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->hostname.groups.at("sub"), "shop");
  EXPECT_EQ(result->pathname.input, "/products/list/42");
  EXPECT_EQ(result->pathname.groups.at("0"), "products/list");
  EXPECT_EQ(result->pathname.groups.at("id"), "42");
  // An optional group that took no part in the match is reported as nullopt, not as an empty
  // string.
  EXPECT_EQ(result->pathname.groups.at("tab"), std::nullopt);
}

// Custom groups keep ECMAScript's meaning: the first alternative that lets the whole match
// succeed, not the longest, and lazy quantifiers as short as the rest allows.
TEST(UrlPatternExec, CustomGroupsMatchAsECMAScriptDoes) {
  using Groups = std::vector<std::optional<std::string>>;
  const struct {
    const char* pathname;
    const char* input;
    std::optional<Groups> groups;
  } cases[] = {
      {"/(a|ab)(c|bcd)(d*)", "/abcd", Groups{"a", "bcd", ""}},
      {"/(a+?)(a*)", "/aaa", Groups{"a", "aa"}},
      {"/((?:ab)+|a)(b*)", "/ababb", Groups{"abab", "b"}},
      {"/x(a*)?(.*)", "/xb", Groups{std::nullopt, "b"}},
      {"/(a*)?(.*)", "/b", Groups{"", "b"}},
      {"/(\\d{2,3})", "/123", Groups{"123"}},
      {"/(\\d{2,3})", "/1234", std::nullopt},
      {"/([\\w-]+)", "/a-b_c", Groups{"a-b_c"}},
      {"/(\\x41\\u0042\\u{43})", "/ABC", Groups{"ABC"}},
      {"/(\\w+\\b)(.*)", "/ab-c", Groups{"ab", "-c"}},
      {"/([^])", "/x", Groups{"x"}},
      {"/([]?)x", "/x", Groups{""}},
      {"/([])", "/x", std::nullopt},
  };
  // Each case compiles a pathname-only init and executes a pathname-only input. Unnamed custom
  // groups are numbered from "0" in order, so the loop reads them by index. For example,
  // "/(a+?)(a*)" on "/aaa" gives "a" and "aa", because the lazy group stops as soon as the rest
  // can match.
  for (const auto& c : cases) {
    UrlPatternInit init;
    init.pathname = c.pathname;
    const auto pattern = UrlPattern::compile(init);
    ASSERT_TRUE(pattern.has_value()) << c.pathname << ": " << pattern.error();
    UrlPatternInit input;
    input.pathname = c.input;
    const auto result = pattern->exec(input);
    ASSERT_EQ(result.has_value(), c.groups.has_value()) << c.pathname << " " << c.input;
    if (!result) continue;
    const auto& groups = result->pathname.groups;
    // The count must match exactly, so an extra group reported by the matcher fails the case.
    ASSERT_EQ(groups.size(), c.groups->size()) << c.pathname;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups.at(std::to_string(i)), (*c.groups)[i]) << c.pathname << " group " << i;
    }
  }
}

}  // namespace
