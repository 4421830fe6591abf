/*
 * Builds the store plug-in. Setup makes a StoreRegistry whose change events are emitted to pages,
 * and the exit event saves every store that saves automatically. load and get_store open or look
 * up a store on a single file thread and answer with a resource id. The other commands find their
 * store by that id; those that touch only memory answer on the calling thread, while reload and
 * save are posted to the file thread. Every command is declined until setup has run.
 */
#include "framework/store/plugin.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <limits>

#include "framework/args.hpp"
#include "framework/text.hpp"

namespace framework::store {
namespace {

using nlohmann::json;

// The longest automatic-save delay a page may ask for, a day; a longer one is a mistake.
constexpr std::uint64_t max_auto_save_ms = 24ULL * 60 * 60 * 1000;

// Shared by the plug-in's hooks through one shared_ptr; registry stays null until setup, which
// on_command checks first.
struct StorePlugin {
  std::shared_ptr<StoreRegistry> registry;
  // Opening, reloading and saving read and write files, which may stall; they run here, one at a
  // time, never on the main thread or a worker of the runtime.
  asio::thread_pool file_thread{1};
};

// The page's answer to load and get_store: the store's resource id and the file's full path, by
// which the page tells its store's change events from others.
json opened_store(PageCall& call, std::shared_ptr<Store> store) {
  // The path is read before the store pointer is moved into the resource table.
  const std::string path = store->path().string();
  const ResourceTable::Id rid = call.webview.resources().add(std::move(store));
  return json{{"rid", rid}, {"path", path}};
}

Result<std::shared_ptr<Store>> store_of(PageCall& call, const ArgReader& args) {
  auto rid = args.unsigned_integer("rid");
  if (!rid) return fail(rid.error());
  // The id is read as a 64-bit unsigned value, so this check keeps the cast below from wrapping
  // into a different id.
  if (*rid > std::numeric_limits<ResourceTable::Id>::max())
    return fail(framework::format("resource id {} is invalid", *rid));
  return call.webview.resources().get<Store>(static_cast<ResourceTable::Id>(*rid));
}

// The options of load: {"defaults": map, "autoSave": boolean or delay in ms}.
Result<StoreOptions> read_options(const ArgReader& args) {
  auto given = args.optional_value("options");
  if (!given) return fail(given.error());
  StoreOptions options;
  // With no options argument the store gets the defaults of StoreOptions: no default entries and a
  // save delay of default_save_delay.
  if (!*given) return options;
  if (!(*given)->is_object())
    return fail(args.error("options", invalid_type_text(**given, "a map")));
  const Payload payload = std::move(**given);
  // A second reader over the options map makes errors name the inner keys, such as defaults or
  // autoSave.
  const ArgReader option_args("load", payload);
  auto defaults = option_args.optional_value("defaults");
  if (!defaults) return fail(defaults.error());
  if (*defaults) {
    if (!(*defaults)->is_object())
      return fail(option_args.error("defaults", invalid_type_text(**defaults, "a map")));
    options.defaults = std::move(**defaults);
  }
  auto auto_save = option_args.optional_value("autoSave");
  if (!auto_save) return fail(auto_save.error());
  if (*auto_save) {
    const json& value = **auto_save;
    if (value.is_boolean()) {
      // true picks default_save_delay (100 ms); false turns automatic saving off, so only save()
      // writes.
      options.auto_save = value.get<bool>() ? std::optional(default_save_delay) : std::nullopt;
    } else if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max_auto_save_ms) {
      options.auto_save = std::chrono::milliseconds(value.get<std::uint64_t>());
    } else {
      return fail(option_args.error(
          "autoSave", invalid_type_text(value, "a boolean or a delay in ms of at most a day")));
    }
  }
  return options;
}

void load(StorePlugin& plugin, PageCall& call) {
  const ArgReader args(call.command, call.payload);
  auto name = args.string("path");
  if (!name) return call.reply.reject(name.error());
  auto options = read_options(args);
  if (!options) return call.reply.reject(options.error());
  // The call moves into the task and is answered from the file thread once the file has been read.
  asio::post(plugin.file_thread,
             [registry = plugin.registry, call = std::move(call), name = std::move(*name),
              options = std::move(*options)]() mutable {
               // A store already open keeps its own defaults and delay, so these options only
               // shape a first opening.
               auto store = registry->open(name, options);
               if (!store) return call.reply.reject(store.error());
               call.reply.resolve(opened_store(call, std::move(*store)));
             });
}

void get_store(StorePlugin& plugin, PageCall& call) {
  const ArgReader args(call.command, call.payload);
  auto name = args.string("path");
  if (!name) return call.reply.reject(name.error());
  // The registry's lock may be held while another store's file is read.
  asio::post(plugin.file_thread, [registry = plugin.registry, call = std::move(call),
                                  name = std::move(*name)]() mutable {
    auto store = registry->find(name);
    if (!store) return call.reply.reject(store.error());
    // A store that is not open yet answers null rather than failing.
    if (!*store) return call.reply.resolve(nullptr);
    call.reply.resolve(opened_store(call, std::move(*store)));
  });
}

// The commands on one open store. Those that touch only memory answer at once on the main thread.
void on_store(StorePlugin& plugin, PageCall& call) {
  const ArgReader args(call.command, call.payload);
  auto store_result = store_of(call, args);
  if (!store_result) return call.reply.reject(store_result.error());
  std::shared_ptr<Store> store = std::move(*store_result);
  const std::string& command = call.command;

  // These four commands all need a key; a missing or non-string key is rejected before any command
  // runs.
  if (command == "set" || command == "get" || command == "has" || command == "delete") {
    auto key = args.string("key");
    if (!key) return call.reply.reject(key.error());
    if (command == "set") {
      auto value = args.optional_value("value");
      if (!value) return call.reply.reject(value.error());
      // A set without a value stores null rather than being refused.
      store->set(std::move(*key), value->value_or(json(nullptr)));
      return call.reply.resolve(nullptr);
    }
    if (command == "get") {
      auto value = store->get(*key);
      // exists tells a stored null from an absent key, since both give value null.
      return call.reply.resolve(json{{"value", value ? std::move(*value) : json(nullptr)},
                                     {"exists", value.has_value()}});
    }
    if (command == "has") return call.reply.resolve(store->has(*key));
    // Only delete reaches here, and it answers whether an entry was removed.
    return call.reply.resolve(store->remove(*key));
  }
  if (command == "clear") {
    store->clear();
    return call.reply.resolve(nullptr);
  }
  if (command == "reset") {
    store->reset();
    return call.reply.resolve(nullptr);
  }
  if (command == "length") return call.reply.resolve(store->length());
  if (command == "keys" || command == "values" || command == "entries") {
    json list = json::array();
    // entries() is one snapshot ordered by key, so keys, values and entries come out in that
    // order.
    for (auto& [key, value] : store->entries()) {
      if (command == "keys")
        list.push_back(std::move(key));
      else if (command == "values")
        list.push_back(std::move(value));
      else
        list.push_back(json::array({std::move(key), std::move(value)}));
    }
    return call.reply.resolve(std::move(list));
  }
  // reload and save read or write the file.
  asio::post(plugin.file_thread,
             [store = std::move(store), reload = command == "reload", reply = call.reply] {
               // Only reload and save reach this point, since on_command dispatches no other names
               // here; the shared pointer keeps the store alive until the task runs.
               auto done = reload ? store->reload() : store->save();
               if (!done) return reply.reject(done.error());
               reply.resolve(nullptr);
             });
}

}  // namespace

Plugin plugin() {
  auto state = std::make_shared<StorePlugin>();
  Plugin store;
  store.name = "store";
  store.setup = [state](App& app, const json&) -> Result<void> {
    // The sink forwards each change event and its ordered payload to the pages through the
    // application.
    auto sink = [app](std::string event, nlohmann::ordered_json payload) {
      app.emit(event, payload);
    };
    // Stores are files in the application-data folder, and their delayed saves run on the
    // application's runtime.
    state->registry = std::make_shared<StoreRegistry>(app.runtime(), app.folders().app_data, sink);
    app.manage(state->registry);
    return {};
  };
  store.on_event = [](App& app, RunEvent event) {
    if (event != RunEvent::exit) return;
    // Failures stay silent: the application keeps no diagnostic log.
    if (auto stores = registry(app)) (void)stores->save_all();
  };
  store.on_command = [state](PageCall& call) -> bool {
    const std::string& command = call.command;
    // Before setup nothing can be served, so every command is declined.
    if (!state->registry) return false;
    if (command == "load") {
      load(*state, call);
    } else if (command == "get_store") {
      get_store(*state, call);
    } else if (command == "set" || command == "get" || command == "has" || command == "delete" ||
               command == "clear" || command == "reset" || command == "keys" ||
               command == "values" || command == "entries" || command == "length" ||
               command == "reload" || command == "save") {
      on_store(*state, call);
    } else {
      // Names this plug-in does not know are declined, leaving the call unanswered here.
      return false;
    }
    return true;
  };
  return store;
}

std::shared_ptr<StoreRegistry> registry(const App& app) {
  return app.state<StoreRegistry>();
}

}  // namespace framework::store
