#include "command/download_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "command/download_naming.hpp"

namespace command::cmds {

namespace {

// The state of one download; lives on the transfer thread inside the response handlers, so the
// file is closed as soon as the transfer ends.
struct Download {
  DownloadRequest request;
  framework::Result<std::string> download_dir;
  std::function<void(const DownloadProgress&)> emit_progress;

  framework::UniqueFd file;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;

  framework::Result<void> begin(std::optional<std::uint64_t> content_length) {
    total = content_length.value_or(0);
    std::string folder = request.save_path;
    if (folder.empty()) {
      if (!download_dir) return framework::fail(download_dir.error());
      folder = *download_dir;
    }
    auto created = create_free_file(folder, file_name_from_url(request.url));
    if (!created) return framework::fail(created.error());
    file = std::move(created->file);

    // One write per line, so that lines of concurrent downloads never interleave; a failure to
    // write it does not concern the download.
    const std::string line = "save_path: " + created->path + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return {};
  }

  framework::Result<void> write(std::string_view chunk) {
    for (std::string_view rest = chunk; !rest.empty();) {
      const ssize_t written = ::write(file.get(), rest.data(), rest.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return framework::fail(framework::system_error_text(errno));
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    downloaded += chunk.size();
    if (emit_progress) emit_progress(DownloadProgress{request.file_id, downloaded, total});
    return {};
  }
};

}  // namespace

asio::awaitable<framework::Result<void>> download_file(DownloadRequest request,
                                                       DownloadEnvironment environment) {
  if (environment.transfers == nullptr) {
    co_return framework::fail("the HTTP client could not be created");
  }
  std::string url = request.url;
  auto download = std::make_shared<Download>();
  download->request = std::move(request);
  download->download_dir = std::move(environment.download_dir);
  download->emit_progress = std::move(environment.emit_progress);
  ResponseHandlers handlers{
      [download](std::optional<std::uint64_t> length) { return download->begin(length); },
      [download](std::string_view chunk) { return download->write(chunk); }};
  download.reset();
  co_return co_await environment.transfers->get(std::move(url), std::move(handlers));
}

}  // namespace command::cmds
