/*
 * Turns inotify notifications for a set of root paths into lists of JSON events handed to a sink.
 * create() opens a non-blocking inotify descriptor and adds the roots, and with recursive their
 * subfolders, before start(). After start() all work runs on one strand: wait_for_events() waits
 * for readability, on_readable() drains the descriptor, and handle() maps each record to events
 * while keeping watches_ in step as folders appear, move or vanish. A move-from waits in
 * pending_move_ for its move-to, and deliver() either sends each batch at once or merges batches
 * until a timer fires.
 */
#include "watcher.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <system_error>

#include "framework/text.hpp"
#include "framework/unique_fd.hpp"

namespace framework::fs {
namespace {

namespace stdfs = std::filesystem;

// The mask used for every watch: creation, removal, content and metadata changes, both halves of a
// move, and the watched object's own deletion or move.
constexpr std::uint32_t watched_changes = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                          IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                          IN_MOVE_SELF;

// Paths keep their native byte strings; for a rename the list holds the old path, then the new
// one.
nlohmann::json event(std::string_view kind, std::vector<stdfs::path> paths) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& path : paths) list.push_back(path.native());
  return nlohmann::json{{"kind", kind}, {"paths", std::move(list)}};
}

// The check for '/' after the prefix stops a sibling that shares the prefix from counting.
// Example: /a/b/c is inside /a/b, /a/bc is not, and /a/b is inside itself.
bool is_inside(const stdfs::path& path, const stdfs::path& folder) {
  const std::string& text = path.native();
  const std::string& prefix = folder.native();
  return text == prefix ||
         (text.size() > prefix.size() && text.starts_with(prefix) && text[prefix.size()] == '/');
}

}  // namespace

// Returns on the first root that cannot be watched, and the watcher built so far is dropped with
// it. When inotify itself cannot be opened, the message names only the first path, or none when
// paths is empty.
Result<std::shared_ptr<Watcher>> Watcher::create(asio::any_io_executor executor,
                                                 const std::vector<stdfs::path>& paths,
                                                 WatchOptions options, WatchSink sink) {
  // Non-blocking, so on_readable() can read until the queue is empty without stalling the strand.
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.is_open()) {
    return fail(framework::format("failed to watch at path: {} with error: {}",
                                  paths.empty() ? std::string() : paths.front().native(),
                                  system_error_text(errno)));
  }
  // From here the stream_descriptor owns the descriptor and closes it.
  auto watcher =
      std::make_shared<Watcher>(std::move(executor), fd.release(), options, std::move(sink));
  for (const auto& path : paths) {
    if (auto added = watcher->add_root(path); !added) return fail(added.error());
  }
  return watcher;
}

// The descriptor and the timer are bound to the strand, so their completion handlers run
// serialised with the work posted by start() and stop().
Watcher::Watcher(asio::any_io_executor executor, int inotify_fd, WatchOptions options,
                 WatchSink sink)
    : strand_(asio::make_strand(std::move(executor))),
      inotify_(strand_, inotify_fd),
      timer_(strand_),
      options_(options),
      sink_(std::move(sink)) {}

// Roots go into roots_ as well, so forget_tree and move_tree leave their watches alone and their
// own deletion or move is reported. Only a failure to watch the root is an error; the walk below
// it ends at its first filesystem error, and subfolders that cannot be watched are skipped.
Result<void> Watcher::add_root(const stdfs::path& path) {
  const int watch = ::inotify_add_watch(inotify_.native_handle(), path.c_str(), watched_changes);
  if (watch < 0) {
    return fail(framework::format("failed to watch at path: {} with error: {}", path.native(),
                                  system_error_text(errno)));
  }
  watches_[watch] = path;
  roots_.insert(watch);
  std::error_code error;
  if (options_.recursive && stdfs::is_directory(path, error)) {
    for (stdfs::directory_iterator entry(path, error);
         !error && entry != stdfs::directory_iterator(); entry.increment(error)) {
      // Links to folders are not descended into, so the walk follows only real folders.
      if (entry->is_directory(error) && !entry->is_symlink(error)) add_tree(entry->path(), nullptr);
    }
  }
  return {};
}

// IN_ONLYDIR and IN_DONT_FOLLOW make the watch fail rather than land on a file or on a link's
// target, since the entry can change between listing and watching. The walk goes depth-first, and
// the watch is added before the listing, so entries made in between are either listed here or
// reported by the watch.
void Watcher::add_tree(const stdfs::path& folder, std::vector<nlohmann::json>* found) {
  const int watch = ::inotify_add_watch(inotify_.native_handle(), folder.c_str(),
                                        watched_changes | IN_ONLYDIR | IN_DONT_FOLLOW);
  if (watch < 0) return;  // gone again, or not a folder after all
  watches_[watch] = folder;
  std::error_code error;
  for (stdfs::directory_iterator entry(folder, error);
       !error && entry != stdfs::directory_iterator(); entry.increment(error)) {
    // Entries made before the watch existed would otherwise go unreported.
    if (found) found->push_back(event("create", {entry->path()}));
    // Uses its own error code, so one failed kind check does not end the listing of the remaining
    // entries.
    std::error_code kind_error;
    if (entry->is_directory(kind_error) && !entry->is_symlink(kind_error))
      add_tree(entry->path(), found);
  }
}

// shared_from_this requires the watcher to be owned by a shared_ptr, which create() ensures.
void Watcher::start() {
  asio::post(strand_, [self = shared_from_this()] { self->wait_for_events(); });
}

// Closing the descriptor and cancelling the timer make their pending waits complete with an error.
// stopped_ also stops handlers that are already queued, so the sink hears nothing afterwards.
void Watcher::stop() {
  asio::post(strand_, [self = shared_from_this()] {
    self->stopped_ = true;
    std::error_code ignored;
    self->inotify_.close(ignored);
    self->timer_.cancel();
  });
}

// Each completion re-arms the wait after handling, so at most one wait is outstanding; the
// captured shared_ptr keeps the watcher alive while it is.
void Watcher::wait_for_events() {
  if (stopped_) return;
  inotify_.async_wait(asio::posix::stream_descriptor::wait_read,
                      [self = shared_from_this()](const std::error_code& error) {
                        if (error || self->stopped_) return;
                        self->on_readable();
                        self->wait_for_events();
                      });
}

// Reads until read() fails, which on this non-blocking descriptor means the queue is empty, so one
// readiness notice yields one batch. A move-from still unmatched after the last record is settled
// as a move out.
void Watcher::on_readable() {
  // Each record is a fixed inotify_event header followed by len bytes of name; alignas lets the
  // headers be read in place.
  alignas(inotify_event) std::array<char, 64 * 1024> buffer;
  std::vector<nlohmann::json> events;
  for (;;) {
    const ssize_t length = ::read(inotify_.native_handle(), buffer.data(), buffer.size());
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;
    for (ssize_t offset = 0; offset < length;) {
      const auto* raw = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
      // The name is padded with zero bytes, so building from the char pointer stops at the real
      // name.
      const std::string name = raw->len > 0 ? std::string(raw->name) : std::string();
      handle(static_cast<std::uint32_t>(raw->wd), raw->mask, raw->cookie, name, events);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
    }
  }
  finish_move(events);
  if (!events.empty()) deliver(std::move(events));
}

// Every record except a move-to first settles a pending move-from, so an unmatched move-from
// becomes a removal as soon as anything else arrives.
void Watcher::handle(std::uint32_t watch_id, std::uint32_t mask, std::uint32_t cookie,
                     const std::string& name, std::vector<nlohmann::json>& events) {
  // An overflow record names no watch. The pending move is settled first, so the events before the
  // overflow marker stay in order.
  if (mask & IN_Q_OVERFLOW) {
    finish_move(events);
    events.push_back(event("overflow", {}));
    return;
  }
  const int watch = static_cast<int>(watch_id);
  const auto found = watches_.find(watch);
  if (found == watches_.end()) return;
  // A watch that has ended reports IN_IGNORED, so its id leaves both watches_ and roots_.
  if (mask & IN_IGNORED) {
    watches_.erase(found);
    roots_.erase(watch);
    return;
  }
  // An event about the watched object itself has no name, so its path is the watch's own path.
  const stdfs::path path = name.empty() ? found->second : found->second / name;
  const bool is_directory = mask & IN_ISDIR;

  // A matching cookie pairs this half with the held move-from. Example: moving /w/a to /w/b gives
  // one rename [/w/a, /w/b], and with recursive the watches below /w/a are renamed to lie below
  // /w/b.
  if (mask & IN_MOVED_TO) {
    if (pending_move_ && pending_move_->cookie == cookie) {
      events.push_back(event("rename", {pending_move_->path, path}));
      if (options_.recursive && pending_move_->is_directory) move_tree(pending_move_->path, path);
      pending_move_.reset();
      return;
    }
    // With no match, the entry came from outside the watched paths, so it is a creation; its tree
    // is watched without reporting what is inside it.
    finish_move(events);
    events.push_back(event("create", {path}));
    if (options_.recursive && is_directory) add_tree(path, nullptr);
    return;
  }
  finish_move(events);
  if (mask & IN_MOVED_FROM) {
    // Held rather than reported until the next record shows whether it is a rename or a move out.
    pending_move_ = PendingMove{cookie, path, is_directory};
    return;
  }
  if (mask & IN_CREATE) {
    events.push_back(event("create", {path}));
    // Passing events reports the new folder's contents, which may have been made before its watch
    // existed.
    if (options_.recursive && is_directory) add_tree(path, &events);
  } else if (mask & IN_DELETE) {
    events.push_back(event("remove", {path}));
  } else if (mask & (IN_MODIFY | IN_ATTRIB)) {
    events.push_back(event("modify", {path}));
  } else if (roots_.contains(watch) && (mask & IN_DELETE_SELF)) {
    // Folders inside a watched one are reported by their parent's events.
    events.push_back(event("remove", {path}));
  } else if (roots_.contains(watch) && (mask & IN_MOVE_SELF)) {
    // Only the old path is known here, so this rename lists a single path.
    events.push_back(event("rename", {path}));
  }
}

// A move whose other half has not come is a move out of the watched paths.
void Watcher::finish_move(std::vector<nlohmann::json>& events) {
  if (!pending_move_) return;
  events.push_back(event("remove", {pending_move_->path}));
  // The watches below a folder that left the watched paths are dropped, so they do not report
  // under paths that no longer hold.
  if (options_.recursive && pending_move_->is_directory) forget_tree(pending_move_->path);
  pending_move_.reset();
}

// Drops every non-root watch at or below folder, both from inotify and from watches_; roots are
// kept even when they lie inside.
void Watcher::forget_tree(const stdfs::path& folder) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (!roots_.contains(it->first) && is_inside(it->second, folder)) {
      ::inotify_rm_watch(inotify_.native_handle(), it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

// Swaps the prefix on the path of each non-root watch at or below from, and the watch ids stay
// valid. Example: from /w/a and to /w/b turn /w/a/x into /w/b/x.
void Watcher::move_tree(const stdfs::path& from, const stdfs::path& to) {
  for (auto& [watch, path] : watches_) {
    if (roots_.contains(watch) || !is_inside(path, from)) continue;
    path = stdfs::path(to.native() + path.native().substr(from.native().size()));
  }
}

// With a delay, events merge into gathered_, skipping any whose serialised text already came in
// this window. The first batch arms the timer, and later batches only add to what is gathered.
void Watcher::deliver(std::vector<nlohmann::json> events) {
  if (!options_.delay) {
    sink_(nlohmann::json(std::move(events)));
    return;
  }
  for (auto& change : events) {
    if (gathered_texts_.insert(change.dump()).second) gathered_.push_back(std::move(change));
  }
  if (timer_armed_) return;
  timer_armed_ = true;
  timer_.expires_after(*options_.delay);
  // stopped_ catches a completion that was already queued when stop() cancelled the timer.
  timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
    if (error || self->stopped_) return;
    self->flush();
  });
}

// The armed flag and the set of seen texts are reset first, so the next batch opens a fresh
// window.
void Watcher::flush() {
  timer_armed_ = false;
  gathered_texts_.clear();
  if (gathered_.empty()) return;
  sink_(nlohmann::json(std::move(gathered_)));
  // A moved-from vector is valid but unspecified, so it is cleared before it is reused.
  gathered_.clear();
}

}  // namespace framework::fs
