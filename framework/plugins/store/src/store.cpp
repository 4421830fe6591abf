/*
 * Keeps a store's entries as one JSON object in memory, reports each change to a sink as a payload
 * and writes the whole object to the store's file. When a save delay is set, every change restarts
 * a timer, and a generation counter under timer_mutex_ lets a newer change, an explicit save or a
 * reload make a pending delayed save skip itself. Writing and reloading share write_mutex_, so the
 * file is never read while it is being replaced, and a file found damaged when the store was built
 * goes to keep_damaged_file before the first write.
 */
#include "framework/store/store.hpp"

#include "damaged_file.hpp"
#include "framework/store/store_file.hpp"
#include "replace_file.hpp"

namespace framework::store {

namespace {

// The defaults with the file's entries over them.
nlohmann::json with_defaults(const nlohmann::json& defaults, nlohmann::json entries) {
  // Defaults that are not an object count as empty, and update overwrites whole top-level members:
  // defaults {"a":1,"b":2} with entries {"b":3} give {"a":1,"b":3}.
  nlohmann::json merged = defaults.is_object() ? defaults : nlohmann::json::object();
  merged.update(entries);
  return merged;
}

}  // namespace

Store::Store(Key, std::filesystem::path path, nlohmann::json entries, bool damaged_file,
             asio::any_io_executor executor, ChangeSink sink, StoreOptions options)
    : path_(std::move(path)),
      sink_(std::move(sink)),
      save_delay_(options.auto_save),
      defaults_(options.defaults.is_object() ? std::move(options.defaults)
                                             : nlohmann::json::object()),
      entries_(with_defaults(defaults_, std::move(entries))),
      damaged_file_(damaged_file),
      save_timer_(std::move(executor)) {}

nlohmann::ordered_json Store::change_payload(const std::string& key,
                                             const nlohmann::json* value) const {
  nlohmann::ordered_json payload;
  payload["path"] = path_.string();
  payload["resourceId"] = nullptr;
  payload["key"] = key;
  // A null value pointer means the key is gone: "value" becomes null and "exists" false, which
  // tells a removal apart from a stored null.
  payload["value"] = value ? *value : nlohmann::json(nullptr);
  payload["exists"] = value != nullptr;
  return payload;
}

std::optional<nlohmann::json> Store::get(const std::string& key) const {
  std::lock_guard lock(entries_mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return *found;
}

void Store::set(std::string key, nlohmann::json value) {
  // The payload is built first because the value is moved into the map below.
  nlohmann::ordered_json payload = change_payload(key, &value);
  {
    std::lock_guard lock(entries_mutex_);
    entries_[std::move(key)] = std::move(value);
  }
  // The sink and the save run after the lock is released, so neither holds entries_mutex_.
  if (sink_) sink_(change_event, std::move(payload));
  schedule_save();
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(entries_mutex_);
  return entries_.contains(key);
}

bool Store::remove(const std::string& key) {
  {
    std::lock_guard lock(entries_mutex_);
    // An absent key returns false with no event and no save.
    if (entries_.erase(key) == 0) return false;
  }
  if (sink_) sink_(change_event, change_payload(key, nullptr));
  schedule_save();
  return true;
}

void Store::clear() {
  replace_entries(nlohmann::json::object());
  schedule_save();
}

void Store::reset() {
  replace_entries(defaults_);
  schedule_save();
}

Result<void> Store::reload() {
  {
    // No save may write while the file is read, and the damaged state follows what was read.
    std::lock_guard write_lock(write_mutex_);
    StoreFileContent content = load_store_file(path_);
    if (content.damaged) {
      return fail("can't reload the store: " + path_.string() + " is not a store file");
    }
    // The entries now come from the file, so a pending delayed save is dropped; a damaged file
    // returned above and left entries, flag and pending save as they were.
    cancel_delayed_save();
    damaged_file_ = false;
    replace_entries(with_defaults(defaults_, std::move(content.entries)));
  }
  return {};
}

void Store::replace_entries(nlohmann::json entries) {
  // Old {"a":1,"b":2} and new {"b":3,"c":4} report a as removed, then b and c as changed; a key
  // with an equal value reports nothing, and removals come before changes.
  std::vector<nlohmann::ordered_json> changes;
  {
    std::lock_guard lock(entries_mutex_);
    for (const auto& [key, value] : entries_.items()) {
      if (!entries.contains(key)) changes.push_back(change_payload(key, nullptr));
    }
    for (const auto& [key, value] : entries.items()) {
      const auto old = entries_.find(key);
      if (old == entries_.end() || *old != value) changes.push_back(change_payload(key, &value));
    }
    entries_ = std::move(entries);
  }
  if (!sink_) return;
  for (auto& change : changes) sink_(change_event, std::move(change));
}

std::vector<std::pair<std::string, nlohmann::json>> Store::entries() const {
  std::lock_guard lock(entries_mutex_);
  std::vector<std::pair<std::string, nlohmann::json>> result;
  result.reserve(entries_.size());
  for (const auto& [key, value] : entries_.items()) result.emplace_back(key, value);
  return result;
}

std::size_t Store::length() const {
  std::lock_guard lock(entries_mutex_);
  return entries_.size();
}

Result<void> Store::save() {
  cancel_delayed_save();
  return write();
}

void Store::cancel_delayed_save() {
  std::lock_guard lock(timer_mutex_);
  // The bump also stops a wait that has already completed and is queued, which cancel alone
  // cannot; run_delayed_save then sees a stale number.
  ++save_generation_;
  save_timer_.cancel();
}

void Store::schedule_save() {
  if (!save_delay_) return;
  std::lock_guard lock(timer_mutex_);
  const std::uint64_t generation = ++save_generation_;
  // Setting the expiry cancels the wait of the previous change, which restarts the delay.
  save_timer_.expires_after(*save_delay_);
  // The weak pointer lets the store be destroyed while a wait is pending, and the callback then
  // does nothing; a cancelled wait arrives with an error and returns.
  save_timer_.async_wait([store = weak_from_this(), generation](const std::error_code& error) {
    if (error) return;
    if (auto alive = store.lock()) alive->run_delayed_save(generation);
  });
}

void Store::run_delayed_save(std::uint64_t generation) {
  {
    std::lock_guard lock(timer_mutex_);
    if (generation != save_generation_) return;
  }
  // A failed delayed save is silent: the entries stay in memory and the next change retries.
  (void)write();
}

Result<void> Store::write() {
  std::lock_guard write_lock(write_mutex_);
  // Replacing would also write through a link to a device; moved aside, nothing is lost either.
  if (damaged_file_) {
    // If moving the damaged file aside fails, nothing is written and the flag stays set, so the
    // next write tries again.
    if (auto kept = keep_damaged_file(path_); !kept) return fail(kept.error());
    damaged_file_ = false;
  }
  std::string text;
  {
    std::lock_guard lock(entries_mutex_);
    // Only serializing holds entries_mutex_; the file is replaced with just write_mutex_ held, so
    // get and set don't wait on the disk.
    text = serialize_store(entries_);
  }
  return replace_file(path_, text);
}

}  // namespace framework::store
