/*
 * Registers the "fs" plugin, whose on_command looks up a page's command in a fixed table and runs
 * the matching handler. Handlers that name paths first build a PathCall, which reads the arguments
 * and options and resolves each path, then admits it through the app's permission scope. The file
 * operation itself is posted to a small thread pool, and its result or error answers the call's
 * reply. Open files, line readers and watchers are kept by id in the webview's resource table.
 * Each file and line reader gets its own strand, so later calls on one id run after earlier ones.
 * Commands read the folder inputs that setup fills.
 */
#include "framework/fs/plugin.hpp"

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <limits>
#include <map>
#include <string_view>

#include "framework/args.hpp"
#include "framework/fs/file_ops.hpp"
#include "framework/fs/page_path.hpp"
#include "framework/scopes.hpp"
#include "framework/text.hpp"
#include "watcher.hpp"

namespace framework::fs {
namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;

// Lines per answer of read_text_file_lines_next, by size.
constexpr std::size_t line_batch_bytes = 64 * 1024;
// Enough threads that a few slow reads (a network file system, a large file) leave others going.
constexpr std::size_t blocking_threads = 4;

// A single instance is shared through a shared_ptr by the setup and on_command callbacks.
struct FsPlugin {
  // Filled by setup from the app identifier, and used both to resolve baseDir and to build the
  // path scope.
  FolderInputs folders;
  // Every file operation blocks until the system answers, so none runs on the main thread or on
  // a worker of the runtime; they run here.
  asio::thread_pool blocking{blocking_threads};
};

using Strand = asio::strand<asio::thread_pool::executor_type>;

// A resource whose operations keep the order in which the page asked for them.
template <class T>
struct Ordered {
  // Queued work copies this pointer, so the object stays alive until that work has run, even after
  // its id is closed.
  std::shared_ptr<T> object;
  // Work posted to one strand runs one piece at a time, in posting order, on the pool threads.
  Strand strand;
};

using FileResource = Ordered<OpenFile>;
using LinesResource = Ordered<LineReader>;

// A JSON object whose keys are read with the texts pages receive. Moving it keeps the readers
// it gave valid.
class ArgObject {
 public:
  // command_ views the caller's text, so the ArgObject must not outlive the call whose command it
  // names.
  ArgObject(std::string_view command, json object)
      : command_(command), payload_(std::make_unique<Payload>(std::move(object))) {}
  ArgReader reader() const { return ArgReader(command_, *payload_); }

 private:
  std::string_view command_;
  std::unique_ptr<Payload> payload_;
};

// The arguments of a call: its JSON payload, or for a call that carries bytes the named values
// sent beside them.
ArgObject call_args(const PageCall& call) {
  // The payload is either JSON or bytes; the chosen JSON is copied into the ArgObject.
  const json* payload = std::get_if<json>(&call.payload);
  return ArgObject(call.command, payload ? *payload : call.headers);
}

// The "options" argument, a map; an empty one when absent.
Result<ArgObject> options_of(std::string_view command, const ArgReader& args) {
  // optional_value fails for a malformed argument and otherwise gives an empty optional when
  // "options" is absent.
  auto value = args.optional_value("options");
  if (!value) return fail(value.error());
  json object = value->value_or(json::object());
  // For example, "options": 5 is refused here with a type error naming "options".
  if (!object.is_object()) return fail(args.error("options", invalid_type_text(object, "a map")));
  return ArgObject(command, std::move(object));
}

// Reads an optional boolean option; the fallback applies only when the key is absent, while a key
// of the wrong type is an error.
Result<bool> flag(const ArgReader& options, std::string_view key, bool fallback) {
  auto value = options.optional_boolean(key);
  if (!value) return fail(value.error());
  return value->value_or(fallback);
}

Result<std::optional<mode_t>> mode_of(const ArgReader& options) {
  auto value = options.optional_unsigned_integer("mode");
  if (!value) return fail(value.error());
  if (!*value) return std::optional<mode_t>();
  // 07777 covers the permission bits together with the setuid, setgid and sticky bits, so 010000
  // and above are refused.
  if (**value > 07777) return fail(options.error("mode", "permission bits above 0o7777"));
  return std::optional<mode_t>(static_cast<mode_t>(**value));
}

Result<ResourceTable::Id> resource_id(const ArgReader& args) {
  auto rid = args.unsigned_integer("rid");
  if (!rid) return fail(rid.error());
  // The width is checked before narrowing, so an oversized id gives an error instead of wrapping
  // to another resource.
  if (*rid > std::numeric_limits<ResourceTable::Id>::max())
    return fail(framework::format("resource id {} is invalid", *rid));
  return static_cast<ResourceTable::Id>(*rid);
}

// Answers a call with an operation's result: null for nothing, bytes as bytes, anything else as
// JSON.
template <class Value>
void answer(const Reply& reply, Result<Value> result) {
  // Any failure becomes the rejection, whatever the value type.
  if (!result) return reply.reject(std::move(result.error()));
  if constexpr (std::is_void_v<Value>) {
    reply.resolve(nullptr);
  } else if constexpr (std::is_same_v<Value, std::vector<std::uint8_t>>) {
    reply.resolve_bytes(std::move(*result));
  } else {
    reply.resolve(json(std::move(*result)));
  }
}

// Runs `work` on a blocking thread and answers the call with its result.
template <class Work>
void run_blocking(FsPlugin& plugin, Reply reply, Work work) {
  // The reply and work are moved into the task, and the result is answered from the pool thread
  // once work returns.
  asio::post(plugin.blocking, [reply = std::move(reply), work = std::move(work)]() mutable {
    answer(reply, work());
  });
}

// The same on a resource's strand, after the operations asked for before it.
template <class T, class Work>
void run_ordered(const Ordered<T>& resource, Reply reply, Work work) {
  // The work gets the resource's object by reference, through its own copy of the shared pointer.
  asio::post(resource.strand, [object = resource.object, reply = std::move(reply),
                               work = std::move(work)]() mutable { answer(reply, work(*object)); });
}

// Everything a command that names paths needs: its arguments, its options and the scope that
// decides its paths.
class PathCall {
 public:
  // Options and baseDir are read before any path, so a malformed options map fails the call first.
  // A scope is built only when the app has a permission authority; otherwise scope_ stays empty
  // and decide refuses every path.
  static Result<PathCall> read(FsPlugin& plugin, const PageCall& call) {
    ArgObject args = call_args(call);
    auto options = options_of(call.command, args.reader());
    if (!options) return fail(options.error());
    auto base = options->reader().optional_string("baseDir");
    if (!base) return fail(base.error());
    std::optional<PathScope> scope;
    if (const auto& authority = call.app.context().permission_authority) {
      auto made = path_scope(*authority, call.access, "fs", plugin.folders);
      if (!made) return fail(made.error());
      scope.emplace(std::move(*made));
    }
    return PathCall(plugin, std::move(args), std::move(*options), std::move(*base),
                    std::move(scope));
  }

  ArgReader args() const { return args_.reader(); }
  ArgReader options() const { return options_.reader(); }

  // The path argument `key`, resolved and admitted.
  Result<stdfs::path> path(std::string_view key = "path") const {
    auto text = args().string(key);
    if (!text) return fail(text.error());
    return decide(*text);
  }

  // Without a permission authority no path is admitted.
  Result<stdfs::path> decide(std::string_view text) const {
    // Without a scope, the path is still resolved so that the refusal names the resolved path, or
    // reports why resolution failed.
    if (scope_) return decide_page_path(*scope_, text, base_dir_, plugin_.folders);
    auto resolved = resolve_page_path(text, base_dir_, plugin_.folders);
    if (!resolved) return fail(resolved.error());
    return fail(framework::format("forbidden path: {}", resolved->native()));
  }

 private:
  PathCall(FsPlugin& plugin, ArgObject args, ArgObject options, std::optional<std::string> base_dir,
           std::optional<PathScope> scope)
      : plugin_(plugin),
        args_(std::move(args)),
        options_(std::move(options)),
        base_dir_(std::move(base_dir)),
        scope_(std::move(scope)) {}

  // A reference to the plugin state; a PathCall lives only inside one command handler.
  FsPlugin& plugin_;
  ArgObject args_;
  ArgObject options_;
  std::optional<std::string> base_dir_;
  std::optional<PathScope> scope_;
};

// The bytes a call carries; refused as a JSON payload, which would be a list of numbers.
Result<std::vector<std::uint8_t>> take_bytes(PageCall& call) {
  // The bytes are moved out of call.payload, so they can be taken only once per call.
  auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload);
  if (!bytes) return fail(framework::format("{} takes the file's content as bytes", call.command));
  return std::move(*bytes);
}

Result<WriteOptions> write_options(const ArgReader& options) {
  // All four are read before any check, and the first error is reported in the order append,
  // create, createNew, mode. Creating defaults to true here, unlike open.
  auto append = flag(options, "append", false);
  auto create = flag(options, "create", true);
  auto create_new = flag(options, "createNew", false);
  auto mode = mode_of(options);
  for (const auto* given : {&append, &create, &create_new})
    if (!*given) return fail(given->error());
  if (!mode) return fail(mode.error());
  return WriteOptions{
      .append = *append, .create = *create, .create_new = *create_new, .mode = *mode};
}

// Without read, write or append given, a file opens for reading.
Result<OpenOptions> open_options(const ArgReader& options) {
  // The first pass only notes whether any access key is present, so read defaults to true only
  // when none is. For example, {} opens for reading, while {"write": true} gives read = false.
  bool access_given = false;
  for (const char* key : {"read", "write", "append"}) {
    auto given = options.optional_boolean(key);
    if (!given) return fail(given.error());
    access_given = access_given || given->has_value();
  }
  auto read = flag(options, "read", !access_given);
  auto write = flag(options, "write", false);
  auto append = flag(options, "append", false);
  auto truncate = flag(options, "truncate", false);
  auto create = flag(options, "create", false);
  auto create_new = flag(options, "createNew", false);
  auto mode = mode_of(options);
  for (const auto* given : {&read, &write, &append, &truncate, &create, &create_new})
    if (!*given) return fail(given->error());
  if (!mode) return fail(mode.error());
  return OpenOptions{.read = *read,
                     .write = *write,
                     .append = *append,
                     .truncate = *truncate,
                     .create = *create,
                     .create_new = *create_new,
                     .mode = *mode};
}

using Command = void (*)(FsPlugin& plugin, PageCall& call);

// ---- commands that name paths ----

void read_file_command(FsPlugin& plugin, PageCall& call) {
  // Every path command follows the same steps: build the PathCall, resolve and admit the path on
  // the calling thread, then post the blocking work.
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  run_blocking(plugin, call.reply,
               [path = std::move(*path)] { return framework::fs::read_file(path); });
}

void read_text_file_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  // The bytes are read whole and copied into a string unchanged; any conversion happens only when
  // the answer is encoded.
  run_blocking(plugin, call.reply, [path = std::move(*path)]() -> Result<std::string> {
    auto bytes = read_file(path);
    if (!bytes) return fail(bytes.error());
    // Sequences that are not UTF-8 become U+FFFD when the answer is encoded.
    return std::string(bytes->begin(), bytes->end());
  });
}

void write_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  auto options = write_options(paths->options());
  if (!options) return call.reply.reject(options.error());
  std::vector<std::uint8_t> content;
  // Only write_text_file with a JSON payload reads "data" as a string. Both commands otherwise
  // require a bytes payload.
  if (call.command == "write_text_file" && std::holds_alternative<json>(call.payload)) {
    // Text may also come as a JSON string.
    auto text = paths->args().string("data");
    if (!text) return call.reply.reject(text.error());
    content.assign(text->begin(), text->end());
  } else {
    auto bytes = take_bytes(call);
    if (!bytes) return call.reply.reject(bytes.error());
    content = std::move(*bytes);
  }
  run_blocking(plugin, call.reply,
               [path = std::move(*path), content = std::move(content), options = *options] {
                 return write_file(path, content, options);
               });
}

void exists_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  run_blocking(plugin, call.reply,
               [path = std::move(*path)] { return framework::fs::exists(path); });
}

void mkdir_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  auto recursive = flag(paths->options(), "recursive", false);
  if (!recursive) return call.reply.reject(recursive.error());
  auto mode = mode_of(paths->options());
  if (!mode) return call.reply.reject(mode.error());
  // When mode is absent, the empty optional is passed on and make_directory chooses the mode.
  run_blocking(plugin, call.reply, [path = std::move(*path), recursive = *recursive, mode = *mode] {
    return make_directory(path, recursive, mode);
  });
}

void read_dir_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  run_blocking(plugin, call.reply, [path = std::move(*path)] { return read_directory(path); });
}

void remove_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  auto recursive = flag(paths->options(), "recursive", false);
  if (!recursive) return call.reply.reject(recursive.error());
  run_blocking(plugin, call.reply, [path = std::move(*path), recursive = *recursive] {
    return framework::fs::remove(path, recursive);
  });
}

void rename_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto from = paths->path("oldPath");
  if (!from) return call.reply.reject(from.error());
  auto to = paths->path("newPath");
  if (!to) return call.reply.reject(to.error());
  run_blocking(plugin, call.reply, [from = std::move(*from), to = std::move(*to)] {
    return framework::fs::rename(from, to);
  });
}

void copy_file_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto from = paths->path("fromPath");
  if (!from) return call.reply.reject(from.error());
  auto to = paths->path("toPath");
  if (!to) return call.reply.reject(to.error());
  run_blocking(plugin, call.reply, [from = std::move(*from), to = std::move(*to)] {
    return framework::fs::copy_file(from, to);
  });
}

void stat_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  // Both "stat" and "lstat" reach this handler; follow is true only for "stat".
  run_blocking(plugin, call.reply, [path = std::move(*path), follow = call.command == "stat"] {
    return framework::fs::stat(path, follow);
  });
}

void truncate_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  auto length = paths->args().optional_unsigned_integer("len");
  if (!length) return call.reply.reject(length.error());
  // An absent len truncates to 0.
  run_blocking(plugin, call.reply, [path = std::move(*path), length = length->value_or(0)] {
    return framework::fs::truncate(path, length);
  });
}

void size_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  run_blocking(plugin, call.reply, [path = std::move(*path)] { return framework::fs::size(path); });
}

// ---- file handles ----

void open_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  OpenOptions options;
  // "create" ignores any options and opens for read and write, truncating or creating the file,
  // with no mode.
  if (call.command == "create") {
    options = {.read = true, .write = true, .truncate = true, .create = true, .mode = {}};
  } else {
    auto given = open_options(paths->options());
    if (!given) return call.reply.reject(given.error());
    options = *given;
  }
  // The file is opened on the pool. On success it gets a fresh strand on the same pool, and the
  // page receives its resource id.
  asio::post(plugin.blocking, [&plugin, path = std::move(*path), options, reply = call.reply,
                               webview = call.webview] {
    auto file = OpenFile::open(path, options);
    if (!file) return reply.reject(file.error());
    reply.resolve(webview.resources().add(std::make_shared<FileResource>(
        FileResource{std::move(*file), asio::make_strand(plugin.blocking.get_executor())})));
  });
}

// Serves read, write, seek, fstat and ftruncate; any command not matched below is treated as
// ftruncate.
void file_command(FsPlugin&, PageCall& call) {
  const ArgObject arg_object = call_args(call);
  const ArgReader args = arg_object.reader();
  auto rid = resource_id(args);
  if (!rid) return call.reply.reject(rid.error());
  // An error from the resource table, for example for an unknown id, is the reply.
  auto file = call.webview.resources().get<FileResource>(*rid);
  if (!file) return call.reply.reject(file.error());
  const FileResource& handle = **file;
  const std::string& command = call.command;

  if (command == "read") {
    auto length = args.unsigned_integer("len");
    if (!length) return call.reply.reject(length.error());
    // The length is clamped to max_read_size before narrowing, so a huge len reads at most
    // max_read_size bytes.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(*length, max_read_size));
    return run_ordered(handle, call.reply, [wanted](OpenFile& open) { return open.read(wanted); });
  }
  if (command == "write") {
    auto bytes = take_bytes(call);
    if (!bytes) return call.reply.reject(bytes.error());
    return run_ordered(handle, call.reply,
                       [bytes = std::move(*bytes)](OpenFile& open) { return open.write(bytes); });
  }
  if (command == "seek") {
    auto offset = args.integer("offset");
    if (!offset) return call.reply.reject(offset.error());
    auto whence = args.unsigned_integer("whence");
    if (!whence) return call.reply.reject(whence.error());
    // whence is limited to 0, 1 and 2 before anything is queued, then passed to OpenFile::seek as
    // an int.
    if (*whence > 2) return call.reply.reject(args.error("whence", "expected 0, 1 or 2"));
    return run_ordered(handle, call.reply,
                       [offset = *offset, whence = static_cast<int>(*whence)](OpenFile& open) {
                         return open.seek(offset, whence);
                       });
  }
  if (command == "fstat")
    return run_ordered(handle, call.reply, [](OpenFile& open) { return open.stat(); });
  // ftruncate
  auto length = args.optional_unsigned_integer("len");
  if (!length) return call.reply.reject(length.error());
  run_ordered(handle, call.reply,
              [length = length->value_or(0)](OpenFile& open) { return open.truncate(length); });
}

// ---- lines ----

void read_text_file_lines_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto path = paths->path();
  if (!path) return call.reply.reject(path.error());
  asio::post(plugin.blocking,
             [&plugin, path = std::move(*path), reply = call.reply, webview = call.webview] {
               // The file is opened on the pool; the reader gets its own strand, so its batches
               // are read in request order.
               auto reader = LineReader::open(path);
               if (!reader) return reply.reject(reader.error());
               reply.resolve(webview.resources().add(std::make_shared<LinesResource>(LinesResource{
                   std::move(*reader), asio::make_strand(plugin.blocking.get_executor())})));
             });
}

void read_text_file_lines_next_command(FsPlugin&, PageCall& call) {
  const ArgReader args(call.command, call.payload);
  auto rid = resource_id(args);
  if (!rid) return call.reply.reject(rid.error());
  auto lines = call.webview.resources().get<LinesResource>(*rid);
  if (!lines) return call.reply.reject(lines.error());
  const LinesResource& resource = **lines;
  asio::post(resource.strand,
             [reader = resource.object, reply = call.reply, webview = call.webview, rid = *rid] {
               // Each answer holds about line_batch_bytes of lines, 64 KiB.
               auto batch = reader->next(line_batch_bytes);
               if (!batch) return reply.reject(batch.error());
               // The last answer releases the file.
               if (batch->done) (void)webview.resources().close(rid);
               reply.resolve(json{{"lines", std::move(batch->lines)}, {"done", batch->done}});
             });
}

// ---- watching ----

void watch_command(FsPlugin& plugin, PageCall& call) {
  auto paths = PathCall::read(plugin, call);
  if (!paths) return call.reply.reject(paths.error());
  auto names = paths->args().value("paths");
  if (!names) return call.reply.reject(names.error());
  // A single string is wrapped, so "a" is handled like ["a"].
  if (names->is_string()) *names = json::array({std::move(*names)});
  // An empty list is refused, as is anything that is neither a string nor a list.
  if (!names->is_array() || names->empty())
    return call.reply.reject(paths->args().error("paths", "expected a path or a list of paths"));
  std::vector<stdfs::path> targets;
  for (const json& name : *names) {
    if (!name.is_string())
      return call.reply.reject(paths->args().error("paths", invalid_type_text(name, "a string")));
    // Each path is resolved and admitted; the first failure rejects the whole call and no watcher
    // is made.
    auto target = paths->decide(name.get<std::string>());
    if (!target) return call.reply.reject(target.error());
    targets.push_back(std::move(*target));
  }
  WatchOptions options;
  auto recursive = flag(paths->options(), "recursive", false);
  if (!recursive) return call.reply.reject(recursive.error());
  options.recursive = *recursive;
  auto delay = paths->options().optional_unsigned_integer("delayMs");
  if (!delay) return call.reply.reject(delay.error());
  // When delayMs is absent, the default delay of WatchOptions is kept.
  if (*delay) options.delay = std::chrono::milliseconds(**delay);
  auto channel_arg = paths->args().value("onEvent");
  if (!channel_arg) return call.reply.reject(channel_arg.error());
  auto channel = call.webview.channel(*channel_arg);
  // A channel error is reported under the "onEvent" key.
  if (!channel) return call.reply.reject(paths->args().error("onEvent", channel.error()));

  // The targets, options and channel are copied into the task. The watcher receives the runtime's
  // executor, and each batch of events it reports is sent on the channel.
  asio::post(plugin.blocking, [executor = call.app.runtime().executor(), targets, options,
                               channel = *channel, reply = call.reply, webview = call.webview] {
    auto watcher = Watcher::create(executor, targets, options,
                                   [channel](json events) { channel.send(events); });
    if (!watcher) return reply.reject(watcher.error());
    (*watcher)->start();
    reply.resolve(webview.resources().add(std::make_shared<WatchHandle>(*watcher)));
  });
}

void unwatch_command(FsPlugin&, PageCall& call) {
  const ArgReader args(call.command, call.payload);
  auto rid = resource_id(args);
  if (!rid) return call.reply.reject(rid.error());
  // The lookup comes first, so an unknown id or a resource of another kind is rejected. The result
  // of close is ignored.
  auto watch = call.webview.resources().get<WatchHandle>(*rid);
  if (!watch) return call.reply.reject(watch.error());
  (void)call.webview.resources().close(*rid);
  call.reply.resolve(nullptr);
}

const std::map<std::string_view, Command>& commands() {
  // The table is built once. Its string_view keys point at literals, so they stay valid for the
  // life of the program.
  static const std::map<std::string_view, Command> table = {
      {"copy_file", copy_file_command},
      {"create", open_command},
      {"exists", exists_command},
      {"fstat", file_command},
      {"ftruncate", file_command},
      {"lstat", stat_command},
      {"mkdir", mkdir_command},
      {"open", open_command},
      {"read", file_command},
      {"read_dir", read_dir_command},
      {"read_file", read_file_command},
      {"read_text_file", read_text_file_command},
      {"read_text_file_lines", read_text_file_lines_command},
      {"read_text_file_lines_next", read_text_file_lines_next_command},
      {"remove", remove_command},
      {"rename", rename_command},
      {"seek", file_command},
      {"size", size_command},
      {"stat", stat_command},
      {"truncate", truncate_command},
      {"unwatch", unwatch_command},
      {"watch", watch_command},
      {"write", file_command},
      {"write_file", write_command},
      {"write_text_file", write_command},
  };
  return table;
}

}  // namespace

Plugin plugin() {
  // The state is shared by the setup and command callbacks, so folders filled by setup are visible
  // to every command.
  auto state = std::make_shared<FsPlugin>();
  Plugin plugin;
  plugin.name = "fs";
  plugin.setup = [state](App& app, const json&) -> Result<void> {
    // The folder inputs are derived from the app's configured identifier; a failure here fails
    // setup.
    auto folders = process_folder_inputs(app.context().configuration.identifier);
    if (!folders) return fail(folders.error());
    state->folders = std::move(*folders);
    return {};
  };
  // The manifest's "scope-app-index" and "scope-app-recursive" are granted names, not commands,
  // so they are not found here.
  plugin.on_command = [state](PageCall& call) -> bool {
    // Returns false for names not in the table. For known commands it returns true once the
    // handler has run, whether that handler resolved or rejected the reply.
    const auto found = commands().find(call.command);
    if (found == commands().end()) return false;
    found->second(*state, call);
    return true;
  };
  return plugin;
}

}  // namespace framework::fs
