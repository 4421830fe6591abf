/*
 * Downloads one address into a new file. It sends a GET through the given transport, resolves the
 * target folder, creates a free file named from the address and announces its path on standard
 * output. It then copies the body piece by piece and emits a progress event after each piece. The
 * response head is awaited before the folder is resolved, so a request error is reported ahead of
 * a missing download folder.
 */
#include "command/download_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "command/download_naming.hpp"

namespace command::cmds {

namespace {

// write may store fewer bytes than asked, so the view advances by what was stored and retries. For
// a 512 KiB piece of which 300 KiB is stored, the next call writes the other 212 KiB. EINTR
// restarts the same call.
framework::Result<void> write_all(int file, std::string_view piece) {
  while (!piece.empty()) {
    const ssize_t written = ::write(file, piece.data(), piece.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return framework::fail(framework::system_error_text(errno));
    }
    piece.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

asio::awaitable<framework::Result<void>> download_file(DownloadRequest request,
                                                       DownloadEnvironment environment) {
  if (environment.transport == nullptr) {
    co_return framework::fail("the HTTP client could not be created");
  }
  framework::http::Client client(*environment.transport);
  framework::http::Request get;
  get.url = request.url;
  auto response = co_await client.send(std::move(get));
  if (!response) co_return framework::fail(response.error());
  // 0 stands for an unknown length in every progress event of this download.
  const std::uint64_t total = response->head().content_length.value_or(0);

  std::string folder = request.save_path;
  // The download folder's error text matters only here, when the page named no folder.
  if (folder.empty()) {
    if (!environment.download_dir) co_return framework::fail(environment.download_dir.error());
    folder = *environment.download_dir;
  }
  auto created = create_free_file(folder, file_name_from_url(request.url));
  if (!created) co_return framework::fail(created.error());
  // One write per line, so that lines of concurrent downloads never interleave; a failure to
  // write it does not concern the download.
  const std::string line = "save_path: " + created->path + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  std::uint64_t downloaded = 0;
  for (;;) {
    auto piece = co_await response->read();
    if (!piece) co_return framework::fail(piece.error());
    // An empty piece marks the end of the body and the only successful end.
    if (piece->empty()) co_return framework::Result<void>{};
    // On failure the partial file stays where it is; its descriptor closes when `created` leaves
    // scope.
    if (auto written = write_all(created->file.get(), *piece); !written) co_return written;
    downloaded += piece->size();
    // `downloaded` is cumulative: pieces of 100 and 50 bytes report 100, then 150.
    if (environment.emit_progress)
      environment.emit_progress(DownloadProgress{request.file_id, downloaded, total});
  }
}

}  // namespace command::cmds
