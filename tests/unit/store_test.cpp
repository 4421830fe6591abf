/*
 * Tests the store registry, which opens named JSON stores inside an application-data folder and
 * hands out one shared store per resolved path. It reports each change through a callback and
 * writes files on demand, through save_all, or after a delay that restarts with every change.
 * SaveWatch counts completed saves by watching renames onto the store file through inotify.
 * StoreFixture builds a registry over a fresh folder with its own two-worker runtime and records
 * every change event under a mutex. The cases cover the file layout, damaged entries, name checks,
 * leftover temporary files, save timing, modes, links, threads, defaults, reset and reload.
 */
#include "framework/store/store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/runtime.hpp"
#include "framework/store/store_file.hpp"
#include "temporary_folder.hpp"

using namespace std::chrono_literals;
using framework::store::read_store_file;
using framework::store::serialize_store;
using framework::store::StoreRegistry;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line reads it.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// What is at `path`, without following a link: enough to tell that a moved entry is the same.
std::string describe_entry(const fs::path& path) {
  // symlink_status describes a link itself, so a planted link to a FIFO is never opened; opening
  // the FIFO would block with no writer. A regular file above 1 MiB is described by its size
  // instead of its text, and a folder by the "inside" file that the damaged-file test plants.
  const auto status = fs::symlink_status(path);
  switch (status.type()) {
    case fs::file_type::symlink:
      return "link to " + fs::read_symlink(path).string();
    case fs::file_type::fifo:
      return "FIFO";
    case fs::file_type::directory:
      return "folder holding " + read_text(path / "inside");
    case fs::file_type::regular: {
      const auto size = fs::file_size(path);
      if (size > 1024 * 1024) return "file of " + std::to_string(size) + " bytes";
      return "file holding " + read_text(path);
    }
    case fs::file_type::not_found:
      return "nothing";
    default:
      return "something else";
  }
}

// The copies of damaged files kept beside `file`.
std::vector<fs::path> kept_copies(const fs::path& file) {
  std::vector<fs::path> copies;
  // Copies are recognised by this prefix alone, and only in the file's own folder; whatever
  // follows ".damaged-" is not checked.
  const std::string prefix = file.filename().string() + ".damaged-";
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(prefix)) copies.push_back(entry.path());
  }
  return copies;
}

// directory_iterator gives no set order, so callers compare a single-entry listing or turn it into
// a set.
std::vector<std::string> folder_listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Watches one folder for files renamed into it, which is how every save lands. Waiting is driven
// by the kernel's notifications up to a deadline, so nothing sleeps or polls on a timer.
class SaveWatch {
 public:
  // IN_NONBLOCK lets drain read until the queue is empty without blocking. IN_CLOSE_WRITE events
  // only wake poll so that the condition is checked again; only IN_MOVED_TO onto the watched name
  // is counted.
  explicit SaveWatch(const fs::path& folder, std::string file_name)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), file_name_(std::move(file_name)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      throw std::runtime_error("inotify failed");
    }
  }
  ~SaveWatch() { ::close(fd_); }

  // True once `condition` holds; false if the deadline passes first.
  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    // The condition is checked before any wait, so one that already holds returns at once. The
    // remaining time is recomputed each round, so a 10s deadline bounds the whole wait, not each
    // poll. Events are drained after every wake-up so that poll does not return at once on the
    // same events.
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) drain();
    }
    drain();
    return true;
  }

  // Saves of the watched file seen so far.
  int saves() {
    // Draining first also counts renames queued since the last wait.
    drain();
    return saves_;
  }

 private:
  void drain() {
    // The buffer is aligned for inotify_event so that the cast below reads each header at a valid
    // address.
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
      const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
      // With the descriptor non-blocking, read fails once the queue is empty, which ends the loop.
      if (length <= 0) return;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        // Temporary files carry other names, so only a rename onto the store file itself counts as
        // a save.
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && file_name_ == event->name) ++saves_;
        // Each record is the fixed header followed by len bytes of zero-padded name.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int fd_;
  std::string file_name_;
  int saves_ = 0;
};

struct RecordedEvent {
  std::string name;
  // The payload is kept as dumped text so that tests compare member order and formatting exactly.
  std::string payload;
};

// A registry over a fresh application-data folder, with a runtime of its own and a record of
// every change event.
class StoreFixture : public ::testing::Test {
 protected:
  // This is two levels below the temporary folder, so tests can see that opening creates nothing
  // and that a save creates both levels.
  fs::path app_data_dir() const { return folder_.path() / "Application Support" / "com.example"; }

  // The one-hour default keeps delayed saves from firing unless a test passes a short delay. The
  // callback is called from several threads at once in the concurrency test, hence the lock.
  StoreRegistry make_registry(std::chrono::milliseconds save_delay = 1h) {
    return StoreRegistry(
        runtime_, app_data_dir(),
        [this](std::string name, nlohmann::ordered_json payload) {
          std::lock_guard lock(events_mutex_);
          events_.push_back({std::move(name), payload.dump()});
        },
        save_delay);
  }

  // Returns a copy taken under the lock, so callers can read it while stores keep sending events.
  std::vector<RecordedEvent> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  testing_support::TemporaryFolder folder_;
  framework::Runtime runtime_{2};
  std::mutex events_mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace

TEST(StoreFile, SerializesInTheFileLayout) {
  struct Case {
    const char* name;
    json entries;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty store", json::object(), "{}"},
      {"one member", {{"a", 1}}, "{\n  \"a\": 1\n}"},
      {"window state",
       {{"window_size", {{"width", 1600}, {"height", 1200}}},
        {"window_position", {{"y", 40}, {"x", 80}}},
        {"maximized", false},
        {"fullscreen", true}},
       "{\n"
       "  \"fullscreen\": true,\n"
       "  \"maximized\": false,\n"
       "  \"window_position\": {\n"
       "    \"x\": 80,\n"
       "    \"y\": 40\n"
       "  },\n"
       "  \"window_size\": {\n"
       "    \"height\": 1200,\n"
       "    \"width\": 1600\n"
       "  }\n"
       "}"},
      {"deeper nesting and empty containers",
       {{"outer", {{"z", {{"b", 1}, {"a", json::array()}}}, {"a", json::object()}}}},
       "{\n"
       "  \"outer\": {\n"
       "    \"a\": {},\n"
       "    \"z\": {\n"
       "      \"a\": [],\n"
       "      \"b\": 1\n"
       "    }\n"
       "  }\n"
       "}"},
      {"keys in byte order",
       {{"b", 1}, {"\xc3\xa9", 2}, {"B", 3}, {"a", 4}},
       "{\n  \"B\": 3,\n  \"a\": 4,\n  \"b\": 1,\n  \"\xc3\xa9\": 2\n}"},
      {"arrays and scalars",
       {{"list", {1, "two", nullptr, true, -7, 1.5}}},
       "{\n  \"list\": [\n    1,\n    \"two\",\n    null,\n    true,\n    -7,\n    1.5\n  ]\n}"},
      {"text escapes, UTF-8 as is",
       {{"text", "\xc3\xa9\xf0\x9f\x98\x80\n\t\"\\\x01/"}},
       "{\n  \"text\": \"\xc3\xa9\xf0\x9f\x98\x80\\n\\t\\\"\\\\\\u0001/\"\n}"},
      {"integers stay integers",
       {{"window_size", {{"width", 4294967295U}, {"height", 1U}}}},
       "{\n  \"window_size\": {\n    \"height\": 1,\n    \"width\": 4294967295\n  }\n}"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(serialize_store(test.entries), test.text) << test.name;
  }
}

// Whatever is at the store's path and cannot be used gives an empty store, is left as it is until
// the first save, and is then kept beside the new file, so nothing is lost and nothing at the path
// stalls or crashes a start.
TEST_F(StoreFixture, DamagedFileGivesAnEmptyStoreAndIsKeptAsideByTheFirstSave) {
  // The returned lambda captures the text by value because it outlives this call.
  const auto content = [](std::string text) {
    return [text](const fs::path& file) { write_text(file, text); };
  };
  // One member holds 100,000 nested arrays; the case expects an empty store, not a failed start.
  std::string deep_array;
  for (int level = 0; level < 100000; ++level) deep_array += '[';
  for (int level = 0; level < 100000; ++level) deep_array += ']';
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  std::vector<Case> cases = {
      {"empty file", content("")},
      {"not JSON", content("window_size=1600x1200")},
      {"an array", content("[1, 2]")},
      {"a number", content("42")},
      {"a string", content("\"text\"")},
      {"null", content("null")},
      {"truncated object", content("{\n  \"a\": 1")},
      {"trailing garbage", content("{\"a\": 1} x")},
      {"invalid UTF-8", content("{\"a\": \"\xff\"}")},
      {"an object nested 100,000 levels deep", content("{\"a\": " + deep_array + "}")},
      {"an object over the size bound",
       [](const fs::path& file) {
         // Only the opening of a string is written; resize_file pads the file with zero bytes to
         // one byte past the bound.
         write_text(file, "{\"a\": \"");
         fs::resize_file(file, framework::store::max_store_file_size + 1);
       }},
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link to a FIFO",
       [](const fs::path& file) {
         const fs::path fifo = file.parent_path() / "fifo";
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         fs::create_symlink(fifo, file);
       }},
      {"a folder",
       [](const fs::path& file) {
         // The "inside" file lets describe_entry show that the folder was moved whole, contents
         // included.
         fs::create_directory(file);
         write_text(file / "inside", "kept");
       }},
  };
  // The device of /dev/zero, made in the test's own folder: a save that wrote through the link
  // would replace that node, never the system's.
  if (::geteuid() == 0) {
    cases.push_back({"a link to an endless device", [](const fs::path& file) {
                       const fs::path zero = file.parent_path() / "zero";
                       ASSERT_EQ(::mknod(zero.c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0);
                       fs::create_symlink(zero, file);
                     }});
  }
  // Each case gets its own folder, runtime and registry. The null callback sends no events, and
  // the one-hour delay leaves the explicit save as the only write.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    testing_support::TemporaryFolder folder("store-test");
    framework::Runtime runtime(1);
    StoreRegistry registry(runtime, folder.path(), nullptr, 1h);
    const fs::path file = folder.path() / "app_data.json";
    test.plant(file);
    // The entry is described before opening, so the check after set shows that neither opening nor
    // changing the store touched it.
    const std::string planted = describe_entry(file);

    auto store = registry.open("app_data.json").value();
    EXPECT_EQ(store->length(), 0U);
    EXPECT_FALSE(store->get("a").has_value());
    store->set("maximized", true);
    EXPECT_EQ(describe_entry(file), planted);

    // The first save writes the new file and moves the planted entry aside as exactly one copy of
    // the same kind: a link still points where it did, and a FIFO is still a FIFO.
    ASSERT_TRUE(store->save());
    EXPECT_EQ(read_text(file), "{\n  \"maximized\": true\n}");
    const auto kept = kept_copies(file);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(describe_entry(kept.front()), planted);
  }
}

// Each round stands for one start: it plants new damaged text, opens a fresh registry and saves.
// Comparing as sets shows three distinct copies, so no save overwrote an earlier copy.
TEST_F(StoreFixture, EveryDamagedFileIsKeptUnderANameOfItsOwn) {
  fs::create_directories(app_data_dir());
  const fs::path file = app_data_dir() / "app_data.json";
  std::set<std::string> planted;
  for (int start = 0; start < 3; ++start) {
    const std::string text = "damaged at start " + std::to_string(start);
    planted.insert(text);
    write_text(file, text);
    auto registry = make_registry();
    ASSERT_TRUE(registry.open("app_data.json").value()->save());
  }
  std::set<std::string> kept;
  for (const fs::path& copy : kept_copies(file)) kept.insert(read_text(copy));
  EXPECT_EQ(kept, planted);
}

TEST_F(StoreFixture, NamesStayInsideTheApplicationDataFolder) {
  auto registry = make_registry();
  // The zero-byte name is built with an explicit length of 8, since a plain literal would end at
  // the zero. "settings/.." is refused because it resolves to a folder rather than a file.
  const std::pair<std::string, std::string> refused[] = {
      {"/etc/passwd",
       "the store file name \"/etc/passwd\" is absolute; store files are named relative to the "
       "application data folder"},
      {"../escape.json",
       "the store file name \"../escape.json\" leads out of the application data folder"},
      {"a/../../escape.json",
       "the store file name \"a/../../escape.json\" leads out of the application data folder"},
      {"..", "the store file name \"..\" leads out of the application data folder"},
      {"", "the store file name \"\" names no file"},
      {".", "the store file name \".\" names no file"},
      {"settings/", "the store file name \"settings/\" names no file"},
      {"settings/..", "the store file name \"settings/..\" names no file"},
      {std::string("a\0b.json", 8), "a store file name cannot hold a zero byte"},
  };
  for (const auto& [name, error] : refused) {
    const auto opened = registry.open(name);
    ASSERT_FALSE(opened.has_value()) << name;
    EXPECT_EQ(opened.error(), error);
  }
  // Refused names leave no trace; not even the parent folder is created.
  EXPECT_FALSE(fs::exists(folder_.path() / "Application Support"));

  // ".." inside a name is accepted as long as the result stays within the folder.
  const std::pair<std::string, fs::path> accepted[] = {
      {"settings/../b.json", app_data_dir() / "b.json"},
      {"./c.json", app_data_dir() / "c.json"},
      {"d/e.json", app_data_dir() / "d" / "e.json"},
  };
  for (const auto& [name, path] : accepted) {
    const auto opened = registry.open(name);
    ASSERT_TRUE(opened.has_value()) << name << ": " << opened.error();
    EXPECT_EQ((*opened)->path(), path);
  }
}

// A save holds a lock on its temporary file; one whose lock is free was left by a save that was
// killed before its rename.
TEST_F(StoreFixture, OpeningRemovesTheTemporaryFilesOfKilledSaves) {
  fs::create_directories(app_data_dir());
  const auto plant = [&](const std::string& name) {
    write_text(app_data_dir() / name, "{\"half\": \"writ");
  };
  write_text(app_data_dir() / "app_data.json", R"({"a": 1})");
  plant(".app_data.json.tmp-4242-1");
  plant(".app_data.json.tmp-4242-2");
  plant(".app_data.json.tmp-notes");
  plant(".other.json.tmp-4242-1");
  const fs::path in_progress = app_data_dir() / ".app_data.json.tmp-4242-2";
  // flock needs no write access. The exclusive lock held here stands for a save still in progress.
  const int held = ::open(in_progress.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  auto registry = make_registry();
  auto store = registry.open("app_data.json").value();
  EXPECT_EQ(store->get("a"), json(1));
  const auto listing = [&] {
    auto names = folder_listing(app_data_dir());
    return std::set<std::string>(names.begin(), names.end());
  };
  // Opening app_data.json removed only its own unlocked "-1" file. The locked file, the
  // "tmp-notes" file and the other store's file all stay.
  EXPECT_EQ(listing(),
            (std::set<std::string>{"app_data.json", ".app_data.json.tmp-4242-2",
                                   ".app_data.json.tmp-notes", ".other.json.tmp-4242-1"}));

  ::close(held);
  // After the lock is released, opening other.json removes that store's leftover; the released
  // "-2" file stays, since this cleanup ran for other.json alone.
  ASSERT_TRUE(registry.open("other.json"));
  EXPECT_EQ(listing(), (std::set<std::string>{"app_data.json", ".app_data.json.tmp-4242-2",
                                              ".app_data.json.tmp-notes"}));
}

// Opening a missing file creates nothing. The save creates both folder levels and leaves no
// temporary file behind.
TEST_F(StoreFixture, MissingFileGivesAnEmptyStoreAndTheSaveCreatesItsFolders) {
  auto registry = make_registry();
  auto store = registry.open("app_data.json").value();
  EXPECT_EQ(store->length(), 0U);
  EXPECT_EQ(store->path(), app_data_dir() / "app_data.json");
  EXPECT_FALSE(fs::exists(app_data_dir().parent_path()));

  store->set("fullscreen", false);
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(store->path()), "{\n  \"fullscreen\": false\n}");
  EXPECT_EQ(folder_listing(app_data_dir()), std::vector<std::string>{"app_data.json"});
}

// The text is already in the written layout, including the float 1200.0 and the member "extra". A
// byte-for-byte match shows nothing was dropped or reformatted.
TEST_F(StoreFixture, ObjectFileIsTakenOverWholeAndWrittenBackUnchanged) {
  const std::string text =
      "{\n  \"extra\": [\n    \"page\",\n    {}\n  ],\n  \"maximized\": true,\n"
      "  \"window_size\": {\n    \"height\": 900,\n    \"width\": 1200.0\n  }\n}";
  fs::create_directories(app_data_dir());
  write_text(app_data_dir() / "app_data.json", text);

  auto registry = make_registry();
  auto store = registry.open("app_data.json").value();
  EXPECT_EQ(store->length(), 3U);
  EXPECT_EQ(store->get("window_size"), json({{"width", 1200.0}, {"height", 900}}));
  EXPECT_EQ(store->get("extra"), json::parse(R"(["page", {}])"));

  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(store->path()), text);
}

TEST_F(StoreFixture, OpenReturnsTheStoreAlreadyOpenForThatPath) {
  fs::create_directories(app_data_dir());
  write_text(app_data_dir() / "app_data.json", R"({"a": 1})");
  auto registry = make_registry();

  // Opening a different spelling of the same path, "./app_data.json", returns the same shared
  // store, unsaved change included.
  auto first = registry.open("app_data.json").value();
  first->set("a", 2);
  // Reading the file again would bring back 1.
  auto again = registry.open("./app_data.json").value();
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->get("a"), json(2));

  auto other = registry.open("other.json").value();
  EXPECT_NE(other, first);
  EXPECT_FALSE(other->has("a"));
}

TEST_F(StoreFixture, SetSendsTheChangeEventWithItsMembersInOrder) {
  auto registry = make_registry();
  auto store = registry.open("app_data.json").value();
  store->set("window_size", {{"width", 800}, {"height", 600}});
  store->set("maximized", false);

  // The path is dumped as a JSON string so that quotes and escapes match the payload.
  const std::string path = json(store->path().string()).dump();
  const auto recorded = events();
  ASSERT_EQ(recorded.size(), 2U);
  EXPECT_EQ(recorded[0].name, "store://change");
  // The value's members come out sorted, height before width, although set received width first.
  EXPECT_EQ(recorded[0].payload,
            R"({"path":)" + path +
                R"(,"resourceId":null,"key":"window_size","value":{"height":600,"width":800},)"
                R"("exists":true})");
  EXPECT_EQ(recorded[1].name, "store://change");
  EXPECT_EQ(recorded[1].payload, R"({"path":)" + path +
                                     R"(,"resourceId":null,"key":"maximized","value":false,)"
                                     R"("exists":true})");
}

TEST_F(StoreFixture, EntriesCanBeReadRemovedAndCleared) {
  auto registry = make_registry();
  auto store = registry.open("app_data.json").value();
  store->set("b", json::array({1, 2}));
  // Setting null keeps an entry that holds null rather than removing it. entries() comes back
  // sorted by key.
  store->set("a", nullptr);
  store->set("b", "replaced");

  EXPECT_TRUE(store->has("a"));
  EXPECT_EQ(store->get("a"), json(nullptr));
  EXPECT_EQ(store->length(), 2U);
  using Entries = std::vector<std::pair<std::string, json>>;
  EXPECT_EQ(store->entries(), (Entries{{"a", nullptr}, {"b", "replaced"}}));

  // remove reports whether the key was there, so the second call returns false.
  EXPECT_TRUE(store->remove("a"));
  EXPECT_FALSE(store->remove("a"));
  EXPECT_FALSE(store->has("a"));

  store->clear();
  EXPECT_EQ(store->length(), 0U);
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(store->path()), "{}");
}

TEST_F(StoreFixture, BurstOfChangesIsSavedOnceAfterTheLastOne) {
  // Changes come far closer together than the delay but span more than two delays, so a timer
  // that is not restarted, or one timer per change, shows up as extra saves.
  constexpr auto delay = 300ms;
  fs::create_directories(app_data_dir());
  SaveWatch watch(app_data_dir(), "app_data.json");
  auto registry = make_registry(delay);
  auto store = registry.open("app_data.json").value();

  auto last_change = std::chrono::steady_clock::now();
  for (int x = 1; x <= 70; ++x) {
    std::this_thread::sleep_for(10ms);
    // The time is taken before set, so it is no later than the moment the delay starts; taken
    // after set, a correct save could look early.
    last_change = std::chrono::steady_clock::now();
    store->set("window_position", {{"x", x}, {"y", 10}});
  }
  const std::string final_text =
      "{\n  \"window_position\": {\n    \"x\": 70,\n    \"y\": 10\n  }\n}";
  ASSERT_TRUE(watch.wait_until([&] { return read_text(store->path()) == final_text; }, 10s));
  EXPECT_GE(std::chrono::steady_clock::now() - last_change, delay);

  // Any stray timer of the burst would have fired before this later change's save.
  store->set("maximized", false);
  ASSERT_TRUE(watch.wait_until(
      [&] { return read_text(store->path()).find("maximized") != std::string::npos; }, 10s));
  // Two renames in all: one for the burst and one for the later change.
  EXPECT_EQ(watch.saves(), 2);
}

TEST_F(StoreFixture, SaveAllWritesEveryOpenStore) {
  auto registry = make_registry();
  auto main_store = registry.open("app_data.json").value();
  auto page_store = registry.open("settings/page.json").value();
  auto untouched = registry.open("untouched.json").value();
  main_store->set("fullscreen", true);
  page_store->set("theme", "dark");

  // An untouched open store is written too, as "{}".
  ASSERT_TRUE(registry.save_all());
  EXPECT_EQ(read_text(main_store->path()), "{\n  \"fullscreen\": true\n}");
  EXPECT_EQ(read_text(page_store->path()), "{\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(read_text(untouched->path()), "{}");
}

TEST_F(StoreFixture, FailedSaveKeepsTheEntriesAndTheNextChangeSavesThem) {
  // A folder that appears where the file should be makes every save fail at the rename.
  auto registry = make_registry(10ms);
  auto store = registry.open("app_data.json").value();
  fs::create_directories(app_data_dir() / "app_data.json");
  store->set("window_size", {{"width", 640}, {"height", 480}});

  const auto failed = store->save();
  ASSERT_FALSE(failed);
  // The error carries the system's error number after "os error".
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  EXPECT_TRUE(store->has("window_size"));
  // Only the blocking folder is listed, so the failed save left no temporary file behind.
  EXPECT_EQ(folder_listing(app_data_dir()), std::vector<std::string>{"app_data.json"});

  fs::remove(app_data_dir() / "app_data.json");
  // The watch starts after the failure, so its count covers only the save that the next change
  // triggers.
  SaveWatch watch(app_data_dir(), "app_data.json");
  store->set("maximized", false);
  ASSERT_TRUE(watch.wait_until([&] { return watch.saves() > 0; }, 10s));
  // The entry kept from the failed save is written along with the new one.
  EXPECT_EQ(read_text(store->path()),
            "{\n  \"maximized\": false,\n  \"window_size\": {\n    \"height\": 480,\n"
            "    \"width\": 640\n  }\n}");
}

TEST_F(StoreFixture, SaveReplacesTheFileAsWritingItInPlaceWould) {
  // With umask 022 a new file gets 0644, that is, 0666 without the group and other write bits.
  const mode_t previous_mask = ::umask(022);
  auto registry = make_registry();
  auto store = registry.open("app_data.json").value();
  store->set("a", 1);

  ASSERT_TRUE(store->save());
  struct stat info {};
  ASSERT_EQ(::stat(store->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644U);

  // After the mode is narrowed to 0600, a save keeps 0600 rather than going back to the umask's
  // mode.
  fs::permissions(store->path(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(store->save());
  ASSERT_EQ(::stat(store->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  // A link is written through and stays a link.
  const fs::path elsewhere = folder_.path() / "elsewhere.json";
  fs::rename(store->path(), elsewhere);
  fs::create_symlink(elsewhere, store->path());
  store->set("a", 2);
  ASSERT_TRUE(store->save());
  EXPECT_TRUE(fs::is_symlink(store->path()));
  EXPECT_EQ(read_text(elsewhere), "{\n  \"a\": 2\n}");
  ::umask(previous_mask);
}

TEST_F(StoreFixture, ConcurrentChangesAndSavesEndInTheLastState) {
  auto registry = make_registry(1ms);
  auto store = registry.open("app_data.json").value();
  // Four writers each call set 300 times and save every 50th round. Clearing the vector joins the
  // jthreads, so every write is done before the final save.
  std::vector<std::jthread> writers;
  for (int writer = 0; writer < 4; ++writer) {
    writers.emplace_back([&store, writer] {
      for (int i = 0; i < 300; ++i) {
        store->set("writer" + std::to_string(writer), {{"count", i}});
        if (i % 50 == 0) (void)store->save();
      }
    });
  }
  writers.clear();
  ASSERT_TRUE(store->save());
  EXPECT_EQ(store->length(), 4U);
  json last_state = json::object();
  for (int writer = 0; writer < 4; ++writer) {
    last_state["writer" + std::to_string(writer)] = {{"count", 299}};
  }
  EXPECT_EQ(read_store_file(store->path()), last_state);
  // One event per set: 4 × 300 = 1200.
  EXPECT_EQ(events().size(), 1200U);
}

// Values from the file win over defaults, defaults fill the keys the file lacks, and keys absent
// from the defaults ("extra") are kept.
TEST_F(StoreFixture, DefaultsFillWhatTheFileLacksAndResetGoesBackToThem) {
  fs::create_directories(app_data_dir());
  write_text(app_data_dir() / "settings.json", R"({"theme": "dark", "extra": true})");
  auto registry = make_registry();
  const framework::store::StoreOptions options{.defaults = {{"theme", "light"}, {"size", 12}},
                                               .auto_save = std::nullopt};
  auto store = registry.open("settings.json", options).value();
  using Entries = std::vector<std::pair<std::string, json>>;
  EXPECT_EQ(store->entries(), (Entries{{"extra", true}, {"size", 12}, {"theme", "dark"}}));

  // A store already open keeps its own options.
  auto again =
      registry.open("settings.json", {.defaults = {{"other", 1}}, .auto_save = 1h}).value();
  EXPECT_EQ(again, store);
  EXPECT_FALSE(store->has("other"));

  // "size" now holds its default value, so reset has nothing to announce for it.
  store->set("size", 12);
  const auto before_reset = events().size();
  store->reset();
  EXPECT_EQ(store->entries(), (Entries{{"size", 12}, {"theme", "light"}}));
  // Only the entries that changed are announced: "extra" removed, "theme" back to its default.
  const auto recorded = events();
  ASSERT_EQ(recorded.size(), before_reset + 2);
  const std::string path = json(store->path().string()).dump();
  EXPECT_EQ(
      recorded[before_reset].payload,
      R"({"path":)" + path + R"(,"resourceId":null,"key":"extra","value":null,"exists":false})");
  EXPECT_EQ(
      recorded[before_reset + 1].payload,
      R"({"path":)" + path + R"(,"resourceId":null,"key":"theme","value":"light","exists":true})");
}

TEST_F(StoreFixture, RemovalsAndClearingAnnounceEachEntry) {
  auto registry = make_registry();
  auto store = registry.open("app_data.json").value();
  store->set("a", 1);
  store->set("b", 2);
  // A missing key sends no event, and a second clear of an empty store sends none either. clear
  // announces each key it removes.
  EXPECT_FALSE(store->remove("missing"));
  EXPECT_TRUE(store->remove("a"));
  store->clear();
  store->clear();
  std::vector<std::string> announced;
  for (const auto& event : events()) {
    const json payload = json::parse(event.payload);
    announced.push_back(payload["key"].get<std::string>() +
                        (payload["exists"].get<bool>() ? "=" + payload["value"].dump() : " gone"));
  }
  EXPECT_EQ(announced, (std::vector<std::string>{"a=1", "b=2", "a gone", "b gone"}));
}

TEST_F(StoreFixture, ReloadTakesTheFileOverAndRefusesOneThatIsNoStore) {
  auto registry = make_registry();
  auto store = registry.open("app_data.json", {.defaults = {{"d", 0}}, .auto_save = 1h}).value();
  store->set("a", 1);
  ASSERT_TRUE(store->save());
  store->set("unsaved", true);
  // The file is rewritten behind the store while the store holds an unsaved entry.
  write_text(store->path(), R"({"a": 1, "b": 2})");
  const auto before = events().size();

  ASSERT_TRUE(store->reload());
  using Entries = std::vector<std::pair<std::string, json>>;
  EXPECT_EQ(store->entries(), (Entries{{"a", 1}, {"b", 2}, {"d", 0}}));
  std::vector<std::string> changed;
  for (std::size_t i = before; i < events().size(); ++i)
    changed.push_back(json::parse(events()[i].payload)["key"]);
  // "unsaved" is announced as dropped and "b" as added. "a" keeps its value and "d" its default,
  // so neither is announced.
  EXPECT_EQ(changed, (std::vector<std::string>{"unsaved", "b"}));

  write_text(store->path(), "[1, 2]");
  const auto refused = store->reload();
  EXPECT_EQ(refused.error(),
            "can't reload the store: " + store->path().string() + " is not a store file");
  // A refused reload leaves the entries as they were: a, b and d.
  EXPECT_EQ(store->length(), 3U);

  // A missing file is no error; reload leaves only the defaults.
  fs::remove(store->path());
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->entries(), (Entries{{"d", 0}}));
}

// A store whose automatic saving is off is written by save() alone, not at exit either.
TEST_F(StoreFixture, WithoutAutomaticSavingOnlySaveWrites) {
  auto registry = make_registry();
  auto manual =
      registry.open("manual.json", {.defaults = json::object(), .auto_save = std::nullopt}).value();
  auto automatic = registry.open("automatic.json").value();
  manual->set("a", 1);
  automatic->set("a", 1);
  ASSERT_TRUE(registry.save_all());
  EXPECT_TRUE(fs::exists(automatic->path()));
  EXPECT_FALSE(fs::exists(manual->path()));
  ASSERT_TRUE(manual->save());
  EXPECT_EQ(read_text(manual->path()), "{\n  \"a\": 1\n}");
}

// find runs names through the same normalizing and checks as open. A valid name that is not open
// gives a null store, while a name that leads out or is absolute gives an error.
TEST_F(StoreFixture, FindGivesOnlyStoresAlreadyOpen) {
  auto registry = make_registry();
  EXPECT_EQ(registry.find("app_data.json").value(), nullptr);
  auto store = registry.open("app_data.json").value();
  EXPECT_EQ(registry.find("./sub/../app_data.json").value(), store);
  EXPECT_FALSE(registry.find("../app_data.json"));
  EXPECT_FALSE(registry.find("/etc/app_data.json"));
}
