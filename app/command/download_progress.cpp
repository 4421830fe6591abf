#include "command/download_progress.hpp"

#include "framework/reply.hpp"

namespace command::cmds {

std::string to_json(const DownloadProgress& progress) {
  // Written by hand because a JSON object would reorder the keys.
  return R"({"fileId":)" + framework::to_json_text(progress.file_id) + R"(,"downloaded":)" +
         std::to_string(progress.downloaded) + R"(,"total":)" + std::to_string(progress.total) +
         "}";
}

}  // namespace command::cmds
