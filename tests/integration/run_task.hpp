#pragma once

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <chrono>
#include <future>

#include "framework/runtime.hpp"

namespace testing_support {

template <class T>
asio::awaitable<void> deliver(asio::awaitable<T> task, std::promise<T>* done) {
  done->set_value(co_await std::move(task));
}

// Runs `task` on a runtime worker and waits for its result; a task that does not end within the
// deadline fails the test instead of hanging it.
template <class T>
T run_on(framework::Runtime& runtime, asio::awaitable<T> task,
         std::chrono::seconds deadline = std::chrono::seconds(60)) {
  std::promise<T> done;
  auto result = done.get_future();
  runtime.spawn(deliver(std::move(task), &done));
  if (result.wait_for(deadline) != std::future_status::ready) {
    ADD_FAILURE() << "task did not end before the deadline";
    std::abort();
  }
  return result.get();
}

}  // namespace testing_support
