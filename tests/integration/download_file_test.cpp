/*
 * Integration tests for download_file against a local HTTP test server. They cover where the body
 * is stored, which name it gets, which progress events and stdout line it produces, and which
 * error text each failure ends with. DownloadFileTest gives each test its own temporary folder, a
 * two-worker runtime and an EventLog that records progress as JSON text. Lockstep responses use
 * that log to pace the server, so each chunk yields exactly one event.
 */
#include "command/download_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "command/download_dir.hpp"
#include "command/local_queries.hpp"
#include "http_test_server.hpp"
#include "run_task.hpp"

namespace {

namespace cmds = command::cmds;
namespace fs = std::filesystem;
using testing_support::TestResponse;
using namespace std::chrono_literals;

// Returns a marker instead of throwing when the file is absent, so a failed comparison names the
// path that was not there.
std::string read_file(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) return "<missing: " + path.string() + ">";
  std::string content(size, '\0');
  std::ifstream(path, std::ios::binary).read(content.data(), static_cast<std::streamsize>(size));
  return content;
}

// Progress events as the page would receive them, with a way to wait for a count of them.
class EventLog {
 public:
  void add(const cmds::DownloadProgress& progress) {
    std::lock_guard lock(mutex_);
    events_.push_back(cmds::to_json(progress));
    changed_.notify_all();
  }
  void wait_for_count(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The 30-second bound turns a stalled server into a test failure. It records the failure and
    // returns, so the server hook that called it can carry on.
    if (!changed_.wait_for(lock, 30s, [&] { return events_.size() >= count; })) {
      ADD_FAILURE() << "only " << events_.size() << " of " << count << " events arrived";
    }
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

class DownloadFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep apart the folders of parallel processes and of different
    // tests.
    folder_ =
        fs::temp_directory_path() / ("download-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The download folder defaults to a failure; only the tests with an empty save path pass a
  // different one.
  cmds::DownloadEnvironment environment(framework::Result<std::string> download_dir =
                                            framework::fail("no download folder in this test")) {
    return {&transport_, std::move(download_dir),
            [this](const cmds::DownloadProgress& progress) { log_.add(progress); }};
  }

  framework::Result<void> download(const std::string& url, const std::string& save_path,
                                   const std::string& file_id = "file-1") {
    return testing_support::run_on(runtime_,
                                   cmds::download_file({url, save_path, file_id}, environment()));
  }

  // A response whose chunks go out one at a time, each only after the client has reported the
  // previous one, so that every chunk reaches the client on its own.
  TestResponse lockstep(std::vector<std::string> chunks) {
    TestResponse response;
    response.chunks = std::move(chunks);
    // Chunk n is sent only after n events are logged. With chunks of 6, 7 and 5 bytes, the client
    // therefore reports 6, 13 and 18 instead of merging chunks into one read.
    response.before_chunk = [this](std::size_t index) { log_.wait_for_count(index); };
    return response;
  }

  fs::path folder_;
  testing_support::HttpTestServer server_;
  framework::Runtime runtime_{2};
  framework::http::Transport transport_;
  EventLog log_;
};

TEST_F(DownloadFileTest, StoresTheBodyAndReportsEveryChunk) {
  server_.route("/files/data.bin", lockstep({"first ", "second ", "third"}));
  testing::internal::CaptureStdout();
  const auto result = download(server_.url("/files/data.bin"), folder_.string());
  const std::string output = testing::internal::GetCapturedStdout();

  ASSERT_TRUE(result.has_value()) << result.error();
  // The file is named after the last segment of the address, data.bin, inside the given folder.
  EXPECT_EQ(read_file(folder_ / "data.bin"), "first second third");
  EXPECT_EQ(output, "save_path: " + (folder_ / "data.bin").string() + "\n");
  // The total comes from the 18-byte declared length, which is 6 + 7 + 5.
  EXPECT_EQ(log_.events(), (std::vector<std::string>{
                               R"({"fileId":"file-1","downloaded":6,"total":18})",
                               R"({"fileId":"file-1","downloaded":13,"total":18})",
                               R"({"fileId":"file-1","downloaded":18,"total":18})",
                           }));

  // A plain GET: the client's default accept header and nothing of our own.
  const auto heads = server_.request_heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].starts_with("get /files/data.bin http/1.1\r\n")) << heads[0];
  EXPECT_NE(heads[0].find("\r\naccept: */*\r\n"), std::string::npos) << heads[0];
  EXPECT_EQ(heads[0].find("user-agent"), std::string::npos) << heads[0];
  EXPECT_EQ(heads[0].find("accept-encoding"), std::string::npos) << heads[0];
}

TEST_F(DownloadFileTest, ABodyWithoutDeclaredLengthReportsTotalZero) {
  auto response = lockstep({"abc", "defg"});
  // Chunked framing sends no length, so total stays 0 while downloaded goes to 3 and then 3 + 4 =
  // 7. The empty file id is passed through unchanged.
  response.framing = TestResponse::Framing::chunked;
  server_.route("/stream", response);
  ASSERT_TRUE(download(server_.url("/stream"), folder_.string(), "").has_value());
  // The last segment has no extension, so the file is named just "stream".
  EXPECT_EQ(read_file(folder_ / "stream"), "abcdefg");
  EXPECT_EQ(log_.events(), (std::vector<std::string>{
                               R"({"fileId":"","downloaded":3,"total":0})",
                               R"({"fileId":"","downloaded":7,"total":0})",
                           }));
}

TEST_F(DownloadFileTest, AnEmptyBodyGivesAnEmptyFileAndNoEvent) {
  // With no chunks, the file is still created at zero bytes and no progress event fires.
  server_.route("/empty.txt", TestResponse{});
  ASSERT_TRUE(download(server_.url("/empty.txt"), folder_.string()).has_value());
  EXPECT_TRUE(fs::exists(folder_ / "empty.txt"));
  EXPECT_EQ(fs::file_size(folder_ / "empty.txt"), 0u);
  EXPECT_TRUE(log_.events().empty());
}

TEST_F(DownloadFileTest, AnErrorStatusIsStoredLikeAnyBody) {
  TestResponse missing;
  missing.status = 404;
  missing.chunks = {"<html>gone</html>"};
  server_.route("/files/report.pdf", missing);
  // A 404 is not an error here: the download succeeds and the error page becomes the file.
  ASSERT_TRUE(download(server_.url("/files/report.pdf"), folder_.string()).has_value());
  EXPECT_EQ(read_file(folder_ / "report.pdf"), "<html>gone</html>");
}

TEST_F(DownloadFileTest, TakenNamesGetTheFirstFreeNumber) {
  TestResponse body;
  body.chunks = {"new"};
  server_.route("/files/report.pdf", body);
  server_.route("/get/data.csv?v=2", body);
  // report.pdf and report1.pdf are taken, so the new body goes to report2.pdf, with the number
  // placed before the extension.
  std::ofstream(folder_ / "report.pdf") << "old";
  std::ofstream(folder_ / "report1.pdf") << "old";
  // The query stays part of the name and the number goes in front of ".csv?v=2", so data.csv?v=2
  // becomes data1.csv?v=2.
  std::ofstream(folder_ / "data.csv?v=2") << "old";

  testing::internal::CaptureStdout();
  // A trailing slash on the save path names the same folder.
  ASSERT_TRUE(download(server_.url("/files/report.pdf"), folder_.string() + "/").has_value());
  ASSERT_TRUE(download(server_.url("/get/data.csv?v=2"), folder_.string()).has_value());
  const std::string output = testing::internal::GetCapturedStdout();

  EXPECT_EQ(read_file(folder_ / "report.pdf"), "old");
  EXPECT_EQ(read_file(folder_ / "report2.pdf"), "new");
  EXPECT_EQ(read_file(folder_ / "data1.csv?v=2"), "new");
  // There is one save_path line per download, in call order, each naming the file that was chosen.
  EXPECT_EQ(output, "save_path: " + (folder_ / "report2.pdf").string() + "\n" +
                        "save_path: " + (folder_ / "data1.csv?v=2").string() + "\n");
}

TEST_F(DownloadFileTest, TheNameComesFromTheRequestedAddressNotTheRedirect) {
  TestResponse redirect;
  redirect.status = 302;
  redirect.extra_headers = {"Location: /files/target.txt"};
  redirect.chunks = {"moved"};
  TestResponse target;
  target.chunks = {"target body"};
  server_.route("/r/go", redirect);
  server_.route("/files/target.txt", target);

  // The body stored and reported is the target's 11 bytes. The 302's own "moved" body is neither
  // written nor counted, and the file is named "go" after the requested address.
  ASSERT_TRUE(download(server_.url("/r/go"), folder_.string()).has_value());
  EXPECT_EQ(read_file(folder_ / "go"), "target body");
  EXPECT_FALSE(fs::exists(folder_ / "target.txt"));
  EXPECT_EQ(log_.events(),
            std::vector<std::string>{R"({"fileId":"file-1","downloaded":11,"total":11})"});
}

TEST_F(DownloadFileTest, AnEmptySavePathUsesTheUserDownloadFolder) {
  const fs::path home = folder_ / "home";
  fs::create_directories(home / ".config");
  fs::create_directories(home / "Incoming");
  // Points the download-folder lookup at a private home. With XDG_CONFIG_HOME unset, the XDG rules
  // read $HOME/.config/user-dirs.dirs, whose entry sends downloads to $HOME/Incoming.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");

  TestResponse body;
  body.chunks = {"payload"};
  server_.route("/a.txt", body);
  const auto result = testing_support::run_on(
      runtime_, cmds::download_file({server_.url("/a.txt"), "", "id"},
                                    environment(cmds::resolve_download_dir())));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read_file(home / "Incoming" / "a.txt"), "payload");
}

TEST_F(DownloadFileTest, AnUnknownDownloadFolderRejectsTheCall) {
  TestResponse body;
  body.chunks = {"payload"};
  server_.route("/a.txt", body);
  const auto result = testing_support::run_on(
      runtime_, cmds::download_file({server_.url("/a.txt"), "", "id"},
                                    environment(framework::fail("no folder"))));
  // The folder failure is returned unchanged, with its own text.
  EXPECT_EQ(result, framework::fail("no folder"));
}

TEST_F(DownloadFileTest, FailuresEndWithTheirOwnTexts) {
  // The test expects nothing to answer on the port find_port returns, so sending a request there
  // fails.
  const auto closed_port = cmds::find_port();
  ASSERT_TRUE(closed_port.has_value());
  const std::string refused = "http://127.0.0.1:" + std::to_string(*closed_port) + "/x.bin";

  TestResponse cut;
  cut.chunks = {"0123456789"};
  // The body ends short, so the download fails with a body error after it has opened cut.bin and
  // written the 10 bytes that arrived.
  cut.missing_bytes = 90;
  server_.route("/cut.bin", cut);
  TestResponse fine;
  fine.chunks = {"body"};
  server_.route("/fine.bin", fine);

  const struct {
    std::string url;
    std::string save_path;
    std::string error;
  } cases[] = {
      {refused, folder_.string(), "error sending request for url (" + refused + ")"},
      {"ftp://127.0.0.1/x.bin", folder_.string(), "builder error for url (ftp://127.0.0.1/x.bin)"},
      {"not an address", folder_.string(), "builder error"},
      {server_.url("/fine.bin"), (folder_ / "missing").string(),
       "No such file or directory (os error 2)"},
      {server_.url("/cut.bin"), folder_.string(),
       "request or response body error for url (" + server_.url("/cut.bin") + ")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download(c.url, c.save_path), framework::fail(c.error)) << c.url;
  }
  // Only the cut body left a file behind: the part that arrived, closed.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    left.push_back(entry.path().filename().string());
  }
  // The refused, rejected and no-folder cases left no file, while cut.bin keeps the ten bytes that
  // arrived.
  EXPECT_EQ(left, std::vector<std::string>{"cut.bin"});
  EXPECT_EQ(read_file(folder_ / "cut.bin"), "0123456789");
}

TEST_F(DownloadFileTest, SimultaneousDownloadsOfOneNameNeverShareAFile) {
  // Every answer waits until all of them have started writing, so all choose a name at once.
  constexpr std::size_t count = 8;
  TestResponse response;
  response.chunks = {"head-", "tail"};
  // The wait for eight events, one first chunk per download, keeps every body open until all eight
  // have started. That way the files all exist side by side before any download finishes.
  response.before_chunk = [this](std::size_t) { log_.wait_for_count(count); };
  server_.route("/same.txt", response);

  std::vector<std::promise<framework::Result<void>>> done(count);
  for (auto& promise : done) {
    runtime_.spawn(testing_support::deliver(
        cmds::download_file({server_.url("/same.txt"), folder_.string(), "same"}, environment()),
        &promise));
  }
  for (auto& promise : done) {
    auto result = promise.get_future();
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(result.get().has_value());
  }
  EXPECT_EQ(read_file(folder_ / "same.txt"), "head-tail");
  // The eight downloads of same.txt end as same.txt and same1.txt to same7.txt, each holding the
  // whole body.
  for (std::size_t n = 1; n < count; ++n) {
    EXPECT_EQ(read_file(folder_ / ("same" + std::to_string(n) + ".txt")), "head-tail") << n;
  }
}

}  // namespace
