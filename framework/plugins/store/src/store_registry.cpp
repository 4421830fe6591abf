#include "framework/store/store.hpp"
#include "framework/store/store_file.hpp"

namespace framework::store {

StoreRegistry::StoreRegistry(Runtime& runtime, std::filesystem::path app_data_dir, ChangeSink sink,
                             std::chrono::milliseconds save_delay)
    : executor_(runtime.executor()),
      app_data_dir_(std::move(app_data_dir)),
      sink_(std::move(sink)),
      save_delay_(save_delay) {}

std::shared_ptr<Store> StoreRegistry::open(const std::filesystem::path& file_name) {
  const std::filesystem::path path = (app_data_dir_ / file_name).lexically_normal();
  // The file is read under the registry's lock so that two threads opening the same name at
  // once get one store.
  std::lock_guard lock(mutex_);
  auto& store = stores_[path];
  if (!store) {
    auto content = load_store_file(path);
    store = std::make_shared<Store>(Store::Key{}, path, std::move(content.entries), content.damaged,
                                    executor_, sink_, save_delay_);
  }
  return store;
}

Result<void> StoreRegistry::save_all() {
  std::vector<std::shared_ptr<Store>> stores;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, store] : stores_) stores.push_back(store);
  }
  std::string failures;
  for (const auto& store : stores) {
    if (auto saved = store->save(); !saved) {
      if (!failures.empty()) failures += "; ";
      failures += saved.error();
    }
  }
  if (!failures.empty()) return fail(failures);
  return {};
}

}  // namespace framework::store
