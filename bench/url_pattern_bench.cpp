// Address-pattern compile and match times: the grant patterns as the permission table uses them,
// and patterns that take a backtracking matcher exponential or high polynomial time, over a
// growing input so that Google Benchmark fits the complexity (it should report O(N)).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "framework/remote_pattern.hpp"
#include "framework/url_pattern.hpp"

namespace {

using framework::UrlPattern;
using framework::UrlPatternInit;

constexpr std::string_view typical_address =
    "https://app.marrowfen.com/app/orders/4711?tab=details&page=2#summary";

void compile_remote_grant(benchmark::State& state) {
  for (auto _ : state) {
    auto pattern = framework::RemotePattern::compile("https://*:*");
    benchmark::DoNotOptimize(pattern);
  }
}
BENCHMARK(compile_remote_grant);

void match_remote_grant(benchmark::State& state) {
  const auto pattern = framework::RemotePattern::compile("https://*:*");
  if (!pattern) {
    state.SkipWithError(pattern.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(pattern->matches(typical_address));
}
BENCHMARK(match_remote_grant);

void run_against_growing_input(benchmark::State& state,
                               const framework::Result<UrlPattern>& pattern,
                               const std::string& address) {
  if (!pattern) {
    state.SkipWithError(pattern.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(pattern->test(address));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Two full wildcards before fixed text, against a host without it: no match.
void wildcards_before_text_in_host(benchmark::State& state) {
  const auto pattern = UrlPattern::compile("https://**.example.com/");
  const auto host = static_cast<std::size_t>(state.range(0));
  run_against_growing_input(state, pattern, "https://" + std::string(host, 'a') + "/");
}
BENCHMARK(wildcards_before_text_in_host)
    ->RangeMultiplier(8)
    ->Range(16, 1 << 20)
    ->Complexity(benchmark::oN);

// Four adjacent named segments before fixed text, against a path without it: no match.
void adjacent_segments_in_path(benchmark::State& state) {
  UrlPatternInit init;
  init.pathname = "/:a:b:c:d/x";
  const auto pattern = UrlPattern::compile(init);
  const auto path = static_cast<std::size_t>(state.range(0));
  run_against_growing_input(state, pattern, "https://example.com/" + std::string(path, 'a'));
}
BENCHMARK(adjacent_segments_in_path)
    ->RangeMultiplier(8)
    ->Range(16, 1 << 20)
    ->Complexity(benchmark::oN);

// A custom group against a long path that it matches, groups included.
void custom_group_on_long_path(benchmark::State& state) {
  const auto pattern = UrlPattern::compile("https://*:*/:run(a+)");
  const auto path = static_cast<std::size_t>(state.range(0));
  run_against_growing_input(state, pattern, "https://example.com/" + std::string(path, 'a'));
}
BENCHMARK(custom_group_on_long_path)
    ->RangeMultiplier(8)
    ->Range(16, 1 << 20)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
