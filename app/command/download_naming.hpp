#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "framework/unique_fd.hpp"

namespace command::cmds {

// The text after the last '/' of the address, kept exactly (a query or fragment stays in it);
// empty for an address that ends in '/'.
std::string file_name_from_url(std::string_view url);

// `folder` and `name` with one '/' between them, unless `folder` already ends in '/'.
std::string join_folder(std::string_view folder, std::string_view name);

// The n-th alternative (n >= 1) for a taken name: n goes before the first '.', or at the end of
// a name without one. "report.pdf" -> "report1.pdf", "archive.tar.gz" -> "archive1.tar.gz",
// "README" -> "README1", "" -> "1".
std::string candidate_name(std::string_view name, std::uint64_t n);

struct CreatedFile {
  std::string path;
  framework::UniqueFd file;
};

// Creates a new file for writing in `folder` under `name`, or under the first candidate name
// whose path is free. A path is taken when anything exists there (a link counts by its target);
// creation is exclusive, so two callers racing for one name never share a file.
framework::Result<CreatedFile> create_free_file(std::string_view folder, std::string_view name);

}  // namespace command::cmds
