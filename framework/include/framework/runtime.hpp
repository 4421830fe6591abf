#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <thread>
#include <vector>

namespace framework {

// The async runtime: a pool of worker threads running one io_context. Tasks are C++20
// coroutines (asio::awaitable). Work that blocks (a wait for a child, a file write that may
// stall) belongs on its own thread, never on a worker, so many slow tasks cannot starve the rest.
class Runtime {
 public:
  explicit Runtime(std::size_t worker_count = default_worker_count());
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return context_.get_executor(); }
  asio::io_context& context() { return context_; }

  // Starts `task` on a worker thread; nothing keeps its handle or waits for it.
  void spawn(asio::awaitable<void> task);

  // Runs `task` to completion on the calling thread and returns when it has finished. The task
  // starts at once on this thread; it resumes here after any suspension.
  void block_on(asio::awaitable<void> task);

  // Stops the workers and joins them; pending tasks are dropped. Called by the destructor.
  void shutdown();

  static std::size_t default_worker_count();

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::jthread> workers_;
};

}  // namespace framework
