#include "framework/store/plugin.hpp"

namespace framework::store {

Plugin plugin() {
  Plugin store;
  store.name = "store";
  store.setup = [](App& app, const nlohmann::json&) -> Result<void> {
    auto sink = [app](std::string event, nlohmann::ordered_json payload) {
      app.emit(event, payload);
    };
    app.manage(std::make_shared<StoreRegistry>(app.runtime(), app.folders().app_data, sink));
    return {};
  };
  store.on_event = [](App& app, RunEvent event) {
    if (event != RunEvent::exit) return;
    // Failures stay silent: the application keeps no diagnostic log.
    if (auto stores = registry(app)) (void)stores->save_all();
  };
  return store;
}

std::shared_ptr<StoreRegistry> registry(const App& app) {
  return app.state<StoreRegistry>();
}

}  // namespace framework::store
