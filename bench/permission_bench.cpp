// The permission system's hot paths: building the whole application context once at start, and
// the check in front of every page call, local and remote, beside a bare map lookup of the same
// command name.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "context.hpp"

namespace {

const framework::ApplicationContext& context() {
  static const framework::ApplicationContext built = [] {
    auto made = tindra::generated_context(nullptr);
    if (!made) {
      std::cerr << made.error() << '\n';
      std::abort();
    }
    return std::move(*made);
  }();
  return built;
}

const framework::CallerOrigin local_caller = framework::classify_caller("tindra://localhost/");
const framework::CallerOrigin remote_caller =
    framework::classify_caller("https://app.marrowfen.com/app?x=1");

void build_context(benchmark::State& state) {
  for (auto _ : state) {
    auto built = tindra::generated_context(nullptr);
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(build_context)->Unit(benchmark::kMicrosecond);

// "plugin:store|get" has one grant group; "plugin:fs|copy_file" nine, the most of any command.
template <const char* command>
void map_lookup(benchmark::State& state) {
  const auto& commands = context().permission_authority->table().allowed_commands;
  for (auto _ : state) {
    auto found = commands.find(std::string_view(command));
    benchmark::DoNotOptimize(found);
  }
}

template <const char* command, const framework::CallerOrigin* caller>
void check(benchmark::State& state) {
  const auto& authority = *context().permission_authority;
  for (auto _ : state) {
    auto matched = authority.check(command, "main", "main", *caller);
    benchmark::DoNotOptimize(matched);
  }
}

template <const char* command, const framework::CallerOrigin* caller>
void authorize(benchmark::State& state) {
  const auto& authority = *context().permission_authority;
  for (auto _ : state) {
    auto access = authority.authorize(command, "main", "main", *caller);
    benchmark::DoNotOptimize(access);
  }
}

constexpr char store_get[] = "plugin:store|get";
constexpr char fs_copy_file[] = "plugin:fs|copy_file";

BENCHMARK(map_lookup<store_get>);
BENCHMARK(check<store_get, &local_caller>);
BENCHMARK(check<store_get, &remote_caller>);
BENCHMARK(map_lookup<fs_copy_file>);
BENCHMARK(check<fs_copy_file, &local_caller>);
BENCHMARK(check<fs_copy_file, &remote_caller>);
BENCHMARK(authorize<fs_copy_file, &local_caller>);
BENCHMARK(authorize<fs_copy_file, &remote_caller>);

}  // namespace

BENCHMARK_MAIN();
