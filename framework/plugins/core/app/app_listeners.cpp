/*
 * Keeps the channels that pages register for application events, grouped by event name and keyed
 * by ids that rise from 1 under one mutex. An AppListener adds itself when built and removes
 * itself when destroyed, unless the registry is already gone.
 */
#include "app_listeners.hpp"

namespace framework::detail {

std::uint64_t AppListeners::add(std::string event, Channel channel) {
  std::scoped_lock lock(mutex_);
  const std::uint64_t id = next_id_++;
  channels_[std::move(event)].emplace(id, std::move(channel));
  return id;
}

void AppListeners::remove(std::string_view event, std::uint64_t id) {
  std::scoped_lock lock(mutex_);
  auto listeners = channels_.find(event);
  if (listeners == channels_.end()) return;
  listeners->second.erase(id);
  if (listeners->second.empty()) channels_.erase(listeners);
}

// Members are initialised in declaration order, so event_ is already filled when add reads it and
// only then is id_ set from the returned id.
AppListener::AppListener(std::shared_ptr<AppListeners> registry, std::string event, Channel channel)
    : registry_(registry),
      event_(std::move(event)),
      id_(registry->add(event_, std::move(channel))) {}

AppListener::~AppListener() {
  if (auto registry = registry_.lock()) registry->remove(event_, id_);
}

}  // namespace framework::detail
