#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/payload.hpp"
#include "framework/result.hpp"

namespace framework {

// Reads the string argument `key` of the page command `command`. The error text is the one the
// page receives: "invalid args `{key}` for command `{command}`: {reason}".
Result<std::string> read_string_arg(std::string_view command, std::string_view key,
                                    const Payload& payload);

// Reads the arguments of one page call. Every error is the text the page receives, wrapped as
// "invalid args `{key}` for command `{command}`: {reason}". An optional argument that is absent
// or null reads as nothing. The reader refers to the call's payload, which must outlive it.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Payload& payload)
      : command_(command), payload_(payload) {}

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  Result<std::uint64_t> unsigned_integer(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_unsigned_integer(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  // Any JSON value, present and not null.
  Result<nlohmann::json> value(std::string_view key) const;
  // Any JSON value, or nothing when absent or null.
  Result<std::optional<nlohmann::json>> optional_value(std::string_view key) const;

  // The error text for `key` with `reason`, for checks of the caller's own.
  std::string error(std::string_view key, std::string_view reason) const;

 private:
  Result<const nlohmann::json*> find(std::string_view key, bool required) const;

  std::string_view command_;
  const Payload& payload_;
};

// How a JSON value is named when it is not of the expected kind: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"a\"", "sequence" or "map".
std::string describe_unexpected(const nlohmann::json& value);

// "invalid type: {describe_unexpected(value)}, expected {expected}".
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

}  // namespace framework
