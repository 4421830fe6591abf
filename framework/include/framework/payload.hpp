#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

namespace framework {

// The argument payload of one page call: a JSON value (normally an object) or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

}  // namespace framework
