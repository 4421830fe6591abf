#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/result.hpp"

namespace framework::fs {

struct WatchOptions {
  // Watches the folders inside the named ones too, at any depth, and those created later.
  bool recursive = false;
  // None: each batch the system reports goes out at once. Otherwise the events of `delay` from
  // the first one are gathered and go out together, each repeated event once.
  std::optional<std::chrono::milliseconds> delay;
};

// Receives each message of a watcher, in order, on the watcher's strand.
using WatchSink = std::function<void(nlohmann::json events)>;

// Watches files and folders through inotify and hands what changes to a sink (the page's
// channel). Each message is a list of events {"kind", "paths"}: kind "create", "modify", "remove"
// or "rename" (paths: the old and the new path), or "overflow" (the system dropped events; paths
// empty). Within the watched paths a rename is one event; a move out of them is a removal, a move
// into them a creation.
class Watcher : public std::enable_shared_from_this<Watcher> {
 public:
  // Adds the watches; with `recursive` this walks the folders, so call it where blocking is
  // allowed. Delivery starts with start().
  static Result<std::shared_ptr<Watcher>> create(asio::any_io_executor executor,
                                                 const std::vector<std::filesystem::path>& paths,
                                                 WatchOptions options, WatchSink sink);
  Watcher(asio::any_io_executor executor, int inotify_fd, WatchOptions options, WatchSink sink);

  void start();
  // Ends the watching; no message is sent once it has taken effect. Any thread.
  void stop();

 private:
  struct PendingMove {
    std::uint32_t cookie = 0;
    std::filesystem::path path;
    bool is_directory = false;
  };

  Result<void> add_root(const std::filesystem::path& path);
  // Watches `folder` and, when recursive, the folders inside it; the entries found inside go to
  // `found` when given.
  void add_tree(const std::filesystem::path& folder, std::vector<nlohmann::json>* found);
  void wait_for_events();
  void on_readable();
  void handle(std::uint32_t watch, std::uint32_t mask, std::uint32_t cookie,
              const std::string& name, std::vector<nlohmann::json>& events);
  void finish_move(std::vector<nlohmann::json>& events);
  void forget_tree(const std::filesystem::path& folder);
  void move_tree(const std::filesystem::path& from, const std::filesystem::path& to);
  void deliver(std::vector<nlohmann::json> events);
  void flush();

  asio::strand<asio::any_io_executor> strand_;
  asio::posix::stream_descriptor inotify_;
  asio::steady_timer timer_;
  const WatchOptions options_;
  const WatchSink sink_;

  // On the strand only, once started.
  std::map<int, std::filesystem::path> watches_;
  std::set<int> roots_;
  std::optional<PendingMove> pending_move_;
  std::vector<nlohmann::json> gathered_;
  std::set<std::string> gathered_texts_;
  bool timer_armed_ = false;
  bool stopped_ = false;
};

// The page's handle on a watcher: dropping it (unwatch, close, or leaving the page) stops it.
class WatchHandle {
 public:
  explicit WatchHandle(std::shared_ptr<Watcher> watcher) : watcher_(std::move(watcher)) {}
  ~WatchHandle() { watcher_->stop(); }
  WatchHandle(const WatchHandle&) = delete;
  WatchHandle& operator=(const WatchHandle&) = delete;

 private:
  std::shared_ptr<Watcher> watcher_;
};

}  // namespace framework::fs
