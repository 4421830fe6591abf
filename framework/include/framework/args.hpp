#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/payload.hpp"
#include "framework/result.hpp"

namespace framework {

// Reads the string argument `key` of the page command `command`. The error text is the one the
// page receives: "invalid args `{key}` for command `{command}`: {reason}".
Result<std::string> read_string_arg(std::string_view command, std::string_view key,
                                    const Payload& payload);

// How a JSON value is named when it is not of the expected kind: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"a\"", "sequence" or "map".
std::string describe_unexpected(const nlohmann::json& value);

// "invalid type: {describe_unexpected(value)}, expected {expected}".
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

}  // namespace framework
