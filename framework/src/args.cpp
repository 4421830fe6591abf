/*
 * Reads the named arguments of one page command from its payload and words the errors.
 * ArgReader::find locates a key in a JSON object payload, the generic read runs a per-type
 * converter on it and prefixes any converter failure with the command and key, and required
 * unwraps the result for mandatory keys. Converter messages name the offending value through
 * describe_unexpected, which gives its JSON kind and, for scalars, its value.
 */
#include "framework/args.hpp"

#include <charconv>
#include <limits>

#include "framework/debug_text.hpp"

namespace framework {

namespace {

// The shortest text that reads back as the same double, never in exponent form, and always
// with a decimal point so that it cannot be mistaken for an integer.
std::string float_text(double value) {
  // 512 bytes hold any double in fixed form; the largest finite value has 309 integer digits.
  char buffer[512];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // to_chars with only a format gives the shortest round-trip digits; to_string is a fallback with
  // six decimals.
  std::string text = error == std::errc{} ? std::string(buffer, end) : std::to_string(value);
  // Whole values gain ".0": 3.0 prints as "3" and becomes "3.0", and 1e20 becomes
  // "100000000000000000000.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// For example, command "open", key "path" and reason "missing" give "invalid args `path` for
// command `open`: missing".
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
    // Objects and the parser's discarded marker both fall through to "map".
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
  return ArgReader(command, payload).string(key);
}

std::string ArgReader::error(std::string_view key, std::string_view reason) const {
  return wrap(command_, key, reason);
}

Result<const nlohmann::json*> ArgReader::find(std::string_view key, bool required) const {
  // A bytes payload has no keys, so every key fails with this same message, wrapped with the key.
  const auto* json = std::get_if<nlohmann::json>(&payload_);
  if (json == nullptr) {
    return fail(error(key, "command " + std::string(command_) + " expected a value for key " +
                               std::string(key) + " but the IPC call used a bytes payload"));
  }
  // A payload that is not an object reads as if every key were absent.
  const auto found = json->is_object() ? json->find(key) : json->end();
  // Null counts as absent only for optional keys; a required key holding null is returned and its
  // converter rejects it, e.g. "invalid type: null, expected a string".
  if (found == json->end() || (!required && found->is_null())) {
    if (!required) return nullptr;
    return fail(error(
        key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  }
  return &*found;
}

namespace {

// Reads one argument of kind T: required, or optional (absent and null read as nothing).
template <class T, class Convert>
Result<std::optional<T>> read(const ArgReader& reader, Result<const nlohmann::json*> found,
                              std::string_view key, Convert convert) {
  // Lookup errors come already wrapped from find and pass on unchanged; only converter errors are
  // wrapped here.
  if (!found) return fail(found.error());
  // An optional key that is present but of the wrong type still fails; only absent or null read as
  // nothing.
  if (*found == nullptr) return std::optional<T>();
  auto value = convert(**found);
  if (!value) return fail(reader.error(key, value.error()));
  return std::optional<T>(std::move(*value));
}

// For required keys find never yields null, so without an error the optional is always filled.
template <class T>
Result<T> required(Result<std::optional<T>> read) {
  if (!read) return fail(read.error());
  return std::move(**read);
}

Result<std::string> as_string(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

Result<bool> as_boolean(const nlohmann::json& value) {
  if (!value.is_boolean()) return fail(invalid_type_text(value, "a boolean"));
  return value.get<bool>();
}

Result<std::int64_t> as_integer(const nlohmann::json& value) {
  // nlohmann keeps non-negative parsed integers as unsigned, so those are range-checked first:
  // 9223372036854775808 fails with "invalid value: integer `9223372036854775808`, expected i64".
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail("invalid value: " + describe_unexpected(value) + ", expected i64");
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  // is_number_integer also holds for unsigned values, but those returned above, so only signed
  // ones reach this read.
  if (!value.is_number_integer()) return fail(invalid_type_text(value, "i64"));
  return value.get<std::int64_t>();
}

Result<std::uint64_t> as_unsigned(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A signed value fails here with "invalid value" rather than "invalid type", e.g. -1 gives
  // "invalid value: integer `-1`, expected u64".
  if (value.is_number_integer())
    return fail("invalid value: " + describe_unexpected(value) + ", expected u64");
  return fail(invalid_type_text(value, "u64"));
}

Result<double> as_number(const nlohmann::json& value) {
  if (!value.is_number()) return fail(invalid_type_text(value, "f64"));
  return value.get<double>();
}

// Only the optional reader uses this, after find has already turned null into absence.
Result<nlohmann::json> as_json(const nlohmann::json& value) {
  return value;
}

}  // namespace

// Each typed pair shares one converter: the required form asks find for a required key and
// unwraps, the optional form returns what read gives.
Result<std::string> ArgReader::string(std::string_view key) const {
  return required(read<std::string>(*this, find(key, true), key, as_string));
}
Result<std::optional<std::string>> ArgReader::optional_string(std::string_view key) const {
  return read<std::string>(*this, find(key, false), key, as_string);
}
Result<bool> ArgReader::boolean(std::string_view key) const {
  return required(read<bool>(*this, find(key, true), key, as_boolean));
}
Result<std::optional<bool>> ArgReader::optional_boolean(std::string_view key) const {
  return read<bool>(*this, find(key, false), key, as_boolean);
}
Result<std::int64_t> ArgReader::integer(std::string_view key) const {
  return required(read<std::int64_t>(*this, find(key, true), key, as_integer));
}
Result<std::optional<std::int64_t>> ArgReader::optional_integer(std::string_view key) const {
  return read<std::int64_t>(*this, find(key, false), key, as_integer);
}
Result<std::uint64_t> ArgReader::unsigned_integer(std::string_view key) const {
  return required(read<std::uint64_t>(*this, find(key, true), key, as_unsigned));
}
Result<std::optional<std::uint64_t>> ArgReader::optional_unsigned_integer(
    std::string_view key) const {
  return read<std::uint64_t>(*this, find(key, false), key, as_unsigned);
}
Result<double> ArgReader::number(std::string_view key) const {
  return required(read<double>(*this, find(key, true), key, as_number));
}
Result<std::optional<double>> ArgReader::optional_number(std::string_view key) const {
  return read<double>(*this, find(key, false), key, as_number);
}
Result<nlohmann::json> ArgReader::value(std::string_view key) const {
  auto found = find(key, true);
  if (!found) return fail(found.error());
  // Unlike optional_value, a required value must reject null itself, because as_json accepts
  // anything.
  if ((*found)->is_null()) return fail(error(key, invalid_type_text(**found, "a value")));
  return **found;
}
Result<std::optional<nlohmann::json>> ArgReader::optional_value(std::string_view key) const {
  return read<nlohmann::json>(*this, find(key, false), key, as_json);
}

}  // namespace framework
