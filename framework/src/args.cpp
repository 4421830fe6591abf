#include "framework/args.hpp"

#include <charconv>

#include "framework/debug_text.hpp"

namespace framework {

namespace {

// The shortest text that reads back as the same double, never in exponent form, and always
// with a decimal point so that it cannot be mistaken for an integer.
std::string float_text(double value) {
  char buffer[512];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = error == std::errc{} ? std::string(buffer, end) : std::to_string(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string wrap(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

}  // namespace

std::string describe_unexpected(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::binary:
      return "byte array";
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "map";
}

std::string invalid_type_text(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

Result<std::string> read_string_arg(std::string_view command, std::string_view key,
                                    const Payload& payload) {
  const auto* json = std::get_if<nlohmann::json>(&payload);
  if (json == nullptr) {
    return fail(wrap(command, key,
                     "command " + std::string(command) + " expected a value for key " +
                         std::string(key) + " but the IPC call used a bytes payload"));
  }
  const auto found = json->is_object() ? json->find(key) : json->end();
  if (found == json->end()) {
    return fail(
        wrap(command, key,
             "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  if (!found->is_string()) return fail(wrap(command, key, invalid_type_text(*found, "a string")));
  return found->get<std::string>();
}

}  // namespace framework
