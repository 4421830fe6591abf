#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/result.hpp"
#include "framework/runtime.hpp"

namespace framework::store {

// Name of the page event sent for every changed entry: set, deleted, or changed by clear, reset or
// reload.
inline constexpr const char* change_event = "store://change";

// Receives the page event of each change. The payload keeps its members in the order pages see:
// "path", "resourceId", "key", "value", "exists"; a removed entry has "value" null and "exists"
// false.
using ChangeSink = std::function<void(std::string event_name, nlohmann::ordered_json payload)>;

inline constexpr std::chrono::milliseconds default_save_delay{100};

// How a store is opened: the entries it starts from where the file has none, which reset() also
// goes back to, and the delay of the automatic save after a change (none: only save() writes,
// and the application's exit does not save it either).
struct StoreOptions {
  nlohmann::json defaults = nlohmann::json::object();
  std::optional<std::chrono::milliseconds> auto_save = default_save_delay;
};

class StoreRegistry;

// A key-value store backed by one JSON file. Every operation locks the store for its own duration,
// so any thread may call any member. A change schedules a save on the async runtime after the
// save delay; each further change before it fires starts the delay again.
//
// Stores are made by StoreRegistry::open and must be released before the runtime whose executor
// runs their delayed saves is destroyed.
class Store : public std::enable_shared_from_this<Store> {
 public:
  // Only the registry can make one.
  class Key {
    friend class StoreRegistry;
    Key() = default;
  };

  // `entries`: what the file held. `damaged_file`: what is at `path` was not a usable store file;
  // the first save keeps it beside the new file under another name instead of replacing it.
  Store(Key, std::filesystem::path path, nlohmann::json entries, bool damaged_file,
        asio::any_io_executor executor, ChangeSink sink, StoreOptions options);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // A copy of the entry's value, or nothing when the key is absent.
  std::optional<nlohmann::json> get(const std::string& key) const;

  // Replaces the entry, sends the change event to the sink on the calling thread (without the
  // store's lock held), then schedules a delayed save.
  void set(std::string key, nlohmann::json value);

  bool has(const std::string& key) const;

  // Removes the entry, sends its change event and schedules a delayed save; false when there was
  // no such entry.
  bool remove(const std::string& key);

  // Removes every entry, sends a change event for each and schedules a delayed save.
  void clear();

  // Puts the defaults back in place of every entry, sends a change event for each entry that
  // changed, and schedules a delayed save.
  void reset();

  // Reads the file again and takes over what it holds in place of every entry, over the defaults,
  // sending a change event for each entry that changed. Changes not saved yet are dropped, and so
  // is a pending delayed save. A missing file gives the defaults; a file that is no store file
  // fails and changes nothing.
  Result<void> reload();

  // All entries, ordered by key.
  std::vector<std::pair<std::string, nlohmann::json>> entries() const;

  std::size_t length() const;

  // Writes the whole store now and drops any pending delayed save. The file is replaced whole: a
  // crash at any moment leaves either the old or the new content. Creates missing folders. A file
  // that was damaged when the store was opened is first moved aside (see keep_damaged_file), and
  // the save fails rather than replace it if that cannot be done.
  Result<void> save();

  // The file's full path.
  const std::filesystem::path& path() const { return path_; }

  // Whether changes are saved without a call to save(), after a delay and at exit.
  bool saves_automatically() const { return save_delay_.has_value(); }

 private:
  // Takes `entries` in place of the current ones and sends a change event for each entry that
  // differs.
  void replace_entries(nlohmann::json entries);
  nlohmann::ordered_json change_payload(const std::string& key, const nlohmann::json* value) const;
  void schedule_save();
  void cancel_delayed_save();
  void run_delayed_save(std::uint64_t generation);
  Result<void> write();

  const std::filesystem::path path_;
  const ChangeSink sink_;
  const std::optional<std::chrono::milliseconds> save_delay_;
  const nlohmann::json defaults_;

  mutable std::mutex entries_mutex_;
  nlohmann::json entries_;

  // Held across a whole write, so writes reach the disk in the order their snapshots were taken,
  // while set() only ever waits for the serialization.
  std::mutex write_mutex_;
  // Under write_mutex_: the file at the path is still the damaged one found at opening.
  bool damaged_file_;

  std::mutex timer_mutex_;
  asio::steady_timer save_timer_;
  // Bumped by every scheduled or explicit save; a timer that fires for an older generation has
  // been overtaken and writes nothing.
  std::uint64_t save_generation_ = 0;
};

// The open stores of one application, by full path. Thread-safe.
class StoreRegistry {
 public:
  static constexpr std::chrono::milliseconds default_save_delay = store::default_save_delay;

  // Delayed saves run on `runtime`, which must outlive the registry and every store it opened.
  // `save_delay` is the delay of stores opened without options.
  StoreRegistry(Runtime& runtime, std::filesystem::path app_data_dir, ChangeSink sink,
                std::chrono::milliseconds save_delay = default_save_delay);
  StoreRegistry(const StoreRegistry&) = delete;
  StoreRegistry& operator=(const StoreRegistry&) = delete;

  // The store of `file_name` inside the application-data folder: the one already open for that
  // path, or a new store holding what the file holds (see load_store_file). A name that is
  // absolute or leads out of the folder with ".." is refused. Opening a store removes the
  // temporary files of its saves that were killed, and writes nothing else; folders are created by
  // the first save.
  Result<std::shared_ptr<Store>> open(const std::filesystem::path& file_name);
  // The same, with the defaults and automatic saving of `options` for a store opened now; a
  // store already open keeps its own.
  Result<std::shared_ptr<Store>> open(const std::filesystem::path& file_name,
                                      const StoreOptions& options);

  // The store of `file_name` if it is open, else null. Refuses the names that open() refuses.
  Result<std::shared_ptr<Store>> find(const std::filesystem::path& file_name);

  // Saves every open store that saves automatically, for the application's exit. Tries them all;
  // the error names each store that failed.
  Result<void> save_all();

 private:
  const asio::any_io_executor executor_;
  const std::filesystem::path app_data_dir_;
  const ChangeSink sink_;
  const std::chrono::milliseconds save_delay_;

  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

}  // namespace framework::store
