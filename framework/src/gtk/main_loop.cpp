#include <gtk/gtk.h>

#include <deque>
#include <mutex>
#include <thread>

#include "../backend.hpp"

namespace framework::backend {
namespace {

// The toolkit has exactly one main thread and one default main context per process, so the
// queue that reaches them is process-wide too.
struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool scheduled = false;
  std::thread::id main_thread;
  GMainLoop* loop = nullptr;
};

MainQueue& main_queue() {
  static MainQueue queue;
  return queue;
}

// One idle source drains the queue, so tasks run in exactly the order they were posted.
gboolean drain(gpointer) {
  MainQueue& queue = main_queue();
  while (true) {
    std::deque<std::function<void()>> batch;
    {
      std::scoped_lock lock(queue.mutex);
      if (queue.tasks.empty()) {
        queue.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      batch.swap(queue.tasks);
    }
    for (auto& task : batch) task();
  }
}

}  // namespace

Result<void> initialize() {
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to create event loop: no display");
  MainQueue& queue = main_queue();
  queue.main_thread = std::this_thread::get_id();
  if (!queue.loop) queue.loop = g_main_loop_new(nullptr, FALSE);
  return {};
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_queue().main_thread;
}

void post(std::function<void()> task) {
  MainQueue& queue = main_queue();
  std::scoped_lock lock(queue.mutex);
  queue.tasks.push_back(std::move(task));
  if (!queue.scheduled) {
    queue.scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

void run_on_main(std::function<void()> task) {
  if (on_main_thread())
    task();
  else
    post(std::move(task));
}

void run_main_loop() {
  g_main_loop_run(main_queue().loop);
}

void quit_main_loop() {
  g_main_loop_quit(main_queue().loop);
}

}  // namespace framework::backend
