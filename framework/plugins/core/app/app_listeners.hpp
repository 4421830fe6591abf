#pragma once

// Application-level events that pages listen for: a registry of channels by event name. Each
// registration is also a resource of the web view that made it, so that it goes with its page.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/channel.hpp"

namespace framework::detail {

class AppListeners {
 public:
  std::uint64_t add(std::string event, Channel channel);
  void remove(std::string_view event, std::uint64_t id);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::uint64_t, Channel>, std::less<>> channels_;
  std::uint64_t next_id_ = 1;
};

// One page's registration, held in its web view's resource table; dropping it unregisters.
class AppListener {
 public:
  AppListener(std::shared_ptr<AppListeners> registry, std::string event, Channel channel);
  AppListener(const AppListener&) = delete;
  AppListener& operator=(const AppListener&) = delete;
  ~AppListener();
  const std::string& event() const { return event_; }

 private:
  std::weak_ptr<AppListeners> registry_;
  std::string event_;
  std::uint64_t id_ = 0;
};

}  // namespace framework::detail
