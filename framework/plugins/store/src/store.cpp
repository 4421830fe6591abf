#include "framework/store/store.hpp"

#include "damaged_file.hpp"
#include "framework/store/store_file.hpp"
#include "replace_file.hpp"

namespace framework::store {

Store::Store(Key, std::filesystem::path path, nlohmann::json entries, bool damaged_file,
             asio::any_io_executor executor, ChangeSink sink, std::chrono::milliseconds save_delay)
    : path_(std::move(path)),
      sink_(std::move(sink)),
      save_delay_(save_delay),
      entries_(std::move(entries)),
      damaged_file_(damaged_file),
      save_timer_(std::move(executor)) {}

std::optional<nlohmann::json> Store::get(const std::string& key) const {
  std::lock_guard lock(entries_mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return *found;
}

void Store::set(std::string key, nlohmann::json value) {
  nlohmann::ordered_json payload;
  payload["path"] = path_.string();
  payload["resourceId"] = nullptr;
  payload["key"] = key;
  payload["value"] = value;
  payload["exists"] = true;
  {
    std::lock_guard lock(entries_mutex_);
    entries_[std::move(key)] = std::move(value);
  }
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
    if (entries_.erase(key) == 0) return false;
  }
  schedule_save();
  return true;
}

void Store::clear() {
  {
    std::lock_guard lock(entries_mutex_);
    entries_ = nlohmann::json::object();
  }
  schedule_save();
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
  {
    std::lock_guard lock(timer_mutex_);
    ++save_generation_;
    save_timer_.cancel();
  }
  return write();
}

void Store::schedule_save() {
  std::lock_guard lock(timer_mutex_);
  const std::uint64_t generation = ++save_generation_;
  // Setting the expiry cancels the wait of the previous change, which restarts the delay.
  save_timer_.expires_after(save_delay_);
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
    if (auto kept = keep_damaged_file(path_); !kept) return fail(kept.error());
    damaged_file_ = false;
  }
  std::string text;
  {
    std::lock_guard lock(entries_mutex_);
    text = serialize_store(entries_);
  }
  return replace_file(path_, text);
}

}  // namespace framework::store
