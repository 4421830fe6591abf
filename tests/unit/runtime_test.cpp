#include "framework/runtime.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Coroutine lambdas must not capture: the closure dies before a spawned coroutine runs.
// Parameters are copied into the coroutine frame, so tasks take what they need as arguments.
asio::awaitable<void> record_thread(std::promise<std::thread::id>* ran_on) {
  ran_on->set_value(std::this_thread::get_id());
  co_return;
}

asio::awaitable<void> throw_error() {
  throw std::runtime_error("boom");
  co_return;
}

asio::awaitable<void> signal(std::promise<void>* done) {
  done->set_value();
  co_return;
}

}  // namespace

TEST(Runtime, SpawnedTaskRunsOnAWorker) {
  framework::Runtime runtime(2);
  std::promise<std::thread::id> ran_on;
  runtime.spawn(record_thread(&ran_on));
  auto future = ran_on.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(Runtime, BlockOnRunsOnTheCallerAndWaitsAcrossExecutors) {
  framework::Runtime runtime(2);
  std::thread::id started_on;
  bool finished = false;
  runtime.block_on([&]() -> asio::awaitable<void> {
    started_on = std::this_thread::get_id();
    // A timer of the worker pool: block_on must keep waiting until it fires.
    asio::steady_timer timer(runtime.executor(), 20ms);
    co_await timer.async_wait(asio::use_awaitable);
    finished = true;
  }());
  EXPECT_EQ(started_on, std::this_thread::get_id());
  EXPECT_TRUE(finished);
}

TEST(Runtime, AFailingTaskDoesNotStopTheWorkers) {
  framework::Runtime runtime(1);
  runtime.spawn(throw_error());
  std::promise<void> second;
  runtime.spawn(signal(&second));
  EXPECT_EQ(second.get_future().wait_for(5s), std::future_status::ready);
}
