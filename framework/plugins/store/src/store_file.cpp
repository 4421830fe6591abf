#include "framework/store/store_file.hpp"

#include <fstream>
#include <sstream>

namespace framework::store {

std::string serialize_store(const nlohmann::json& entries) {
  // nlohmann::json keeps object members in a std::map, which orders keys bytewise. Invalid UTF-8
  // can only come from a caller's own string; it is replaced rather than thrown on a worker.
  return entries.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json read_store_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return nlohmann::json::object();
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return nlohmann::json::object();
  auto entries = nlohmann::json::parse(text.view(), nullptr, /*allow_exceptions=*/false);
  if (!entries.is_object()) return nlohmann::json::object();
  return entries;
}

}  // namespace framework::store
