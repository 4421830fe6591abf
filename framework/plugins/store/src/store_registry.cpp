/*
 * Hands out one shared Store for each file path inside the application data folder. open checks
 * and resolves the name, and on the first open of a path removes abandoned temporaries, loads the
 * file and builds the store with the registry's executor and sink; a later open of the same path
 * returns that store and ignores its options. find looks up without creating, and save_all saves
 * the stores it collects.
 */
#include "framework/store/store.hpp"
#include "framework/store/store_file.hpp"
#include "replace_file.hpp"

namespace framework::store {

namespace {

// "a/./b.json" resolves to the folder's a/b.json, while "a/../../x" normalizes to "../x" and is
// refused; "a/.." normalizes to "." and "dir/" has no filename, so both name no file.
Result<std::filesystem::path> path_in_folder(const std::filesystem::path& folder,
                                             const std::filesystem::path& name) {
  if (name.native().find('\0') != std::string::npos) {
    return fail("a store file name cannot hold a zero byte");
  }
  const std::string quoted = "\"" + name.string() + "\"";
  if (name.has_root_path()) {
    return fail("the store file name " + quoted +
                " is absolute; store files are named relative to the application data folder");
  }
  const std::filesystem::path normal = name.lexically_normal();
  if (normal.empty() || normal == "." || !normal.has_filename()) {
    return fail("the store file name " + quoted + " names no file");
  }
  if (*normal.begin() == "..") {
    return fail("the store file name " + quoted + " leads out of the application data folder");
  }
  // Normalized again so that spellings such as "x.json" and "./x.json" reach the same map key and
  // so the same store.
  return (folder / normal).lexically_normal();
}

}  // namespace

StoreRegistry::StoreRegistry(Runtime& runtime, std::filesystem::path app_data_dir, ChangeSink sink,
                             std::chrono::milliseconds save_delay)
    : executor_(runtime.executor()),
      app_data_dir_(std::move(app_data_dir)),
      sink_(std::move(sink)),
      save_delay_(save_delay) {}

Result<std::shared_ptr<Store>> StoreRegistry::open(const std::filesystem::path& file_name) {
  return open(file_name,
              StoreOptions{.defaults = nlohmann::json::object(), .auto_save = save_delay_});
}

Result<std::shared_ptr<Store>> StoreRegistry::open(const std::filesystem::path& file_name,
                                                   const StoreOptions& options) {
  auto path = path_in_folder(app_data_dir_, file_name);
  if (!path) return fail(std::move(path.error()));
  // The file is read under the registry's lock so that two threads opening the same name at
  // once get one store.
  std::lock_guard lock(mutex_);
  // operator[] inserts an empty pointer on the first open of a path, which the block below fills.
  auto& store = stores_[*path];
  if (!store) {
    remove_abandoned_temporaries(*path);
    auto content = load_store_file(*path);
    store = std::make_shared<Store>(Store::Key{}, *path, std::move(content.entries),
                                    content.damaged, executor_, sink_, options);
  }
  return store;
}

Result<std::shared_ptr<Store>> StoreRegistry::find(const std::filesystem::path& file_name) {
  auto path = path_in_folder(app_data_dir_, file_name);
  if (!path) return fail(std::move(path.error()));
  std::lock_guard lock(mutex_);
  const auto found = stores_.find(*path);
  // A name never opened is success with a null pointer, not an error.
  return found == stores_.end() ? nullptr : found->second;
}

Result<void> StoreRegistry::save_all() {
  // Stores are copied out under the lock and saved after it is released, so slow writes don't hold
  // the registry's mutex.
  std::vector<std::shared_ptr<Store>> stores;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, store] : stores_)
      if (store->saves_automatically()) stores.push_back(store);
  }
  std::string failures;
  // Every store is tried even after one fails; the errors are joined with "; ".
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
