#include "framework/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <exception>
#include <iostream>

namespace framework {

namespace {

// A task that escapes with an exception must not take the worker, or the process, down.
void report_task_failure(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    std::cerr << "async task failed: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "async task failed\n";
  }
}

}  // namespace

Runtime::Runtime(std::size_t worker_count) : work_(asio::make_work_guard(context_)) {
  workers_.reserve(worker_count);
  for (std::size_t i = 0; i < worker_count; ++i) {
    workers_.emplace_back([this] { context_.run(); });
  }
}

Runtime::~Runtime() {
  shutdown();
}

void Runtime::shutdown() {
  work_.reset();
  context_.stop();
  for (auto& worker : workers_) {
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
  }
  workers_.clear();
}

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(context_, std::move(task), report_task_failure);
}

void Runtime::block_on(asio::awaitable<void> task) {
  asio::io_context local;
  // Keeps run() going while the task waits on operations of other executors.
  auto guard = asio::make_work_guard(local);
  std::exception_ptr failure;
  asio::co_spawn(local, std::move(task), [&](std::exception_ptr error) {
    failure = error;
    guard.reset();
  });
  local.run();
  if (failure) std::rethrow_exception(failure);
}

std::size_t Runtime::default_worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 4 : cores;
}

}  // namespace framework
