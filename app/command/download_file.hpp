#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <string>

#include "command/download_progress.hpp"
#include "framework/http.hpp"
#include "framework/result.hpp"

namespace command::cmds {

// The arguments of one `download_file` call, as the page sent them.
struct DownloadRequest {
  std::string url;
  std::string save_path;  // the folder to store into; empty selects the download folder
  std::string file_id;    // copied into every progress event
};

// What a download takes from the application.
struct DownloadEnvironment {
  // Runs the transfer; must outlive the call.
  framework::http::Transport* transport = nullptr;
  // The user's download folder, or the text to reject the call with when `save_path` is empty.
  framework::Result<std::string> download_dir;
  // Called after every piece of the body has been written, on the calling task's thread.
  std::function<void(const DownloadProgress&)> emit_progress;
};

// Fetches `request.url` with an HTTP client of its own and stores the body in a new file of the
// target folder, named after the text behind the address's last '/' (or the first free candidate
// name). Writes "save_path: <path>" on standard output once the file exists. Succeeds when the
// whole body is stored; otherwise ends with the first error's text, leaving any partial file
// closed in place.
asio::awaitable<framework::Result<void>> download_file(DownloadRequest request,
                                                       DownloadEnvironment environment);

}  // namespace command::cmds
