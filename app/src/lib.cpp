/*
 * Starts the application: plug-ins, the menu, the command handler and the setup hook go onto a
 * builder, and the builder runs with an application context built on a separate thread with a
 * large stack. A failed context build reports on standard error and exits with status 101. If the
 * builder's run comes back at all, the process ends through fatal with the same status.
 */
#include "lib.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "command/dispatch.hpp"
#include "context.hpp"
#include "embedded.hpp"
#include "framework/text.hpp"
#include "plugins.hpp"
#include "utils/init.hpp"

namespace tindra {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
// Linux keeps 15 characters of a thread's name.
constexpr const char* context_thread_name = "gen-app-context";

// Shared by the launching thread and the worker: the worker fills context only on success, so an
// empty context after the join means the build failed.
struct ContextTask {
  const framework::AssetTable* assets = nullptr;
  std::optional<framework::ApplicationContext> context;
};

void* build_context(void* data) {
  auto* task = static_cast<ContextTask*>(data);
  pthread_setname_np(pthread_self(), context_thread_name);
  auto context = generated_context(task->assets);
  if (!context) {
    std::cerr << "thread '" << context_thread_name << "' failed: " << context.error() << '\n';
    return nullptr;
  }
  task->context = std::move(*context);
  return nullptr;
}

// Builds the context on a thread of its own, with a stack big enough for the construction.
framework::ApplicationContext context_from_thread(const framework::AssetTable* assets) {
  ContextTask task{assets, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  // task lives in this stack frame; the join below keeps it valid for the worker's whole run.
  const int created = pthread_create(&thread, &attributes, build_context, &task);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error number instead of setting errno, hence
  // system_error_text(created).
  if (created != 0) {
    fatal(framework::format("unable to create thread with 8MiB stack: {}",
                            framework::system_error_text(created)));
  }
  pthread_join(thread, nullptr);
  if (!task.context) {
    std::cerr << "failed to create the generated application context\n";
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*task.context);
}

}  // namespace

void fatal(std::string_view message) {
  std::cerr << "error while running tindra application: " << message << '\n';
  // _Exit skips stream flushing and exit handlers, so stderr is flushed first.
  std::fflush(stderr);
  std::_Exit(101);
}

framework::Result<framework::Menu> build_menu(framework::App&) {
  using framework::StandardItem;
  std::vector<framework::MenuItem> items;
  for (StandardItem kind : {StandardItem::undo, StandardItem::redo, StandardItem::cut,
                            StandardItem::copy, StandardItem::paste, StandardItem::select_all}) {
    auto item = framework::make_standard_item(kind);
    if (!item) return framework::fail(item.error());
    items.push_back(std::move(*item));
  }
  auto edit = framework::make_submenu("Edit", true, std::move(items));
  if (!edit) return framework::fail(edit.error());
  std::vector<framework::Submenu> submenus;
  submenus.push_back(std::move(*edit));
  return framework::make_menu(std::move(submenus));
}

framework::Result<void> setup_hook(framework::App& app) {
  // block_on runs the setup coroutine to completion on this thread; the failures it checks end the
  // process inside it, so the hook returns success.
  app.runtime().block_on(utils::init::resolve_setup(app));
  return {};
}

void run() {
  framework::Builder builder;
  builder.menu(build_menu);
  for (framework::Plugin& plugin : registered_plugins()) builder.plugin(std::move(plugin));
  builder.invoke_handler(command::dispatch_command);
  builder.setup(setup_hook);

  const framework::AssetTable* assets = &frontend::asset_table();
  framework::ApplicationContext context = context_from_thread(assets);
  auto failure = builder.run(std::move(context));
  // Any return from run counts as a failure: a success result is reported as an unexpected end,
  // and an error with its own text.
  fatal(failure ? std::string("the application ended unexpectedly") : failure.error());
}

}  // namespace tindra
