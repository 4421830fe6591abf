/*
 * Checks that the command runtime keeps serving other work while many downloads are stuck partway
 * through their bodies. The test server's before_chunk hook blocks on `release`. The test first
 * waits until every download has reported progress. It then runs a shell command, a port lookup
 * and a store save on the same two-worker runtime, and only after that lets the bodies finish and
 * checks every file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "command/cmds.hpp"
#include "framework/store/store.hpp"
#include "http_test_server.hpp"
#include "run_task.hpp"

namespace {

namespace cmds = command::cmds;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// find_port is synchronous. Wrapping it in a coroutine makes run_on execute it on a runtime
// worker, so getting an answer shows that a worker was free.
asio::awaitable<framework::Result<std::uint16_t>> find_port_on_worker() {
  co_return cmds::find_port();
}

// Many downloads that have started and then stall must leave the runtime free: with two
// workers and 32 stalled transfers, a shell command, a port query and a store's delayed save all
// happen before any download ends.
TEST(CommandsUnderLoad, StalledDownloadsDoNotHoldBackOtherCommands) {
  constexpr std::size_t downloads = 32;
  // The process id keeps parallel test processes apart, and remove_all clears whatever an earlier
  // run left behind.
  const fs::path folder = fs::temp_directory_path() / ("under-load-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  testing_support::HttpTestServer server;
  testing_support::TestResponse trickle;
  trickle.chunks = {"first-", "rest"};
  // The wait is bounded, so a failing test cannot keep the server blocked forever.
  trickle.before_chunk = [released](std::size_t) { released.wait_for(120s); };
  server.route("/slow/file.bin", trickle);

  std::mutex mutex;
  std::condition_variable progressed;
  std::size_t events = 0;

  // Declared after the mutex and the counter that the progress callbacks use, so it is destroyed
  // before them.
  framework::Runtime runtime(2);
  framework::http::Transport transport;
  std::vector<std::promise<framework::Result<void>>> done(downloads);
  for (auto& promise : done) {
    // Each call names its own save folder, so the download folder is passed as a failure.
    cmds::DownloadEnvironment environment{&transport, framework::fail("unused"),
                                          [&](const cmds::DownloadProgress&) {
                                            std::lock_guard lock(mutex);
                                            ++events;
                                            progressed.notify_all();
                                          }};
    runtime.spawn(testing_support::deliver(
        cmds::download_file({server.url("/slow/file.bin"), folder.string(), "slow"},
                            std::move(environment)),
        &promise));
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(progressed.wait_for(lock, 60s, [&] { return events == downloads; }))
        << "only " << events << " downloads started";
  }

  const auto reply = testing_support::run_on(runtime, cmds::run_command("echo still answering"));
  const auto port = testing_support::run_on(runtime, find_port_on_worker());
  EXPECT_EQ(reply, "still answering\n");
  EXPECT_TRUE(port.has_value());

  framework::store::StoreRegistry stores(
      runtime, folder / "data", [](auto, auto) {}, 100ms);
  stores.open("app_data.json").value()->set("window_size", {{"width", 800}, {"height", 600}});
  const fs::path saved = folder / "data" / "app_data.json";
  // The save is a timer task on the same two workers; nothing announces it but the file.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(saved) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(fs::exists(saved)) << "the store's delayed save did not happen";
  std::vector<std::future<framework::Result<void>>> results;
  for (auto& promise : done) results.push_back(promise.get_future());
  std::size_t finished = 0;
  for (auto& result : results) {
    // A future that is ready at this point would mean a download finished while the server was
    // still holding it back.
    if (result.wait_for(0s) == std::future_status::ready) ++finished;
  }
  EXPECT_EQ(finished, 0u) << "downloads ended before the server let them";

  release.set_value();
  for (auto& result : results) {
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(result.get().has_value());
  }
  std::size_t complete_files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Ten bytes is "first-" (6) plus "rest" (4), so a file of that size holds a whole body.
    // Thirty-two such files mean no two downloads wrote into the same file.
    if (entry.is_regular_file() && entry.file_size() == 10) ++complete_files;
  }
  EXPECT_EQ(complete_files, downloads);
  fs::remove_all(folder);
}

}  // namespace
