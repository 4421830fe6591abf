#include "init.hpp"

#include "../embedded.hpp"
#include "../lib.hpp"

namespace tindra::utils::init {
namespace {

template <class T>
T must(framework::Result<T> result) {
  if (!result) fatal(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace

asio::awaitable<void> resolve_setup(framework::App app) {
  auto settings = must(framework::parse_window_settings(scripts::main_window_config));
  framework::Window window = must(app.build_window(
      settings, {framework::InitScript{std::string(scripts::page_init_script), true}}));
  must(window.center());
  must(window.show());
  must(window.set_focus());
  co_return;
}

}  // namespace tindra::utils::init
