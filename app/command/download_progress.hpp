#pragma once

#include <cstdint>
#include <string>

namespace command::cmds {

// The payload of the `download_progress` page event, sent after every chunk written to disk.
struct DownloadProgress {
  std::string file_id;
  std::uint64_t downloaded = 0;  // bytes written so far, the latest chunk included
  std::uint64_t total = 0;       // the declared body length, 0 when the response gives none
};

// The event's JSON text: {"fileId":…,"downloaded":…,"total":…}, in that order, with no blank.
std::string to_json(const DownloadProgress& progress);

}  // namespace command::cmds
