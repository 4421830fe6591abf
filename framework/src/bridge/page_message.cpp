/*
 * Parses what the bridge's private script world sends. split_page_message peels the kind, key and
 * address lines off a message, and parse_call_body reads the JSON text that follows a call.
 * split_binary_call finds that same message inside a binary body, and origin_of gives the origin
 * that is checked against the engine's. The string views it returns point into the caller's text
 * or bytes, which must outlive them.
 */
#include "page_message.hpp"

#include "framework/json_depth.hpp"
#include "framework/text.hpp"

namespace framework::detail {
namespace {

// Deep enough for any real payload, shallow enough for the recursive JSON writer.
constexpr std::size_t max_depth = 512;

// Takes the text up to the next line feed off the front of `text`.
std::optional<std::string_view> take_line(std::string_view& text) {
  const auto end = text.find('\n');
  // Without a line feed, the text is left as it was.
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 code unit of the escape "\uXXXX" at `at`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high(int unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}
bool is_low(int unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

}  // namespace

Result<PageMessage> split_page_message(std::string_view text) {
  auto kind = take_line(text);
  if (!kind || (*kind != "call" && *kind != "pull")) return fail("unknown page message");
  auto key = take_line(text);
  if (!key) return fail("page message without an invoke key");
  PageMessage message{.kind = *kind == "call" ? PageMessageKind::call : PageMessageKind::pull,
                      .key = *key,
                      .url = {},
                      .body = {}};
  if (message.kind == PageMessageKind::pull) {
    // A pull ends at its address, so a further line feed means the message has some other shape.
    if (text.find('\n') != std::string_view::npos) return fail("malformed pull message");
    message.url = text;
    return message;
  }
  auto url = take_line(text);
  if (!url) return fail("page message without an address");
  message.url = *url;
  // Everything after the address line, line feeds included, is the call's JSON text.
  message.body = text;
  return message;
}

std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Outside strings only an opening quote matters, since escapes occur only inside strings.
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const int unit = escaped_unit(text, i);
    if (unit < 0) {
      ++i;  // an escape of one character: skip it, it may be an escaped quote
      continue;
    }
    // A valid pair spans twelve characters; i += 11 plus the loop's own step moves past both
    // halves.
    if (is_high(unit) && is_low(escaped_unit(text, i + 6))) {
      i += 11;
      continue;
    }
    if (is_high(unit) || is_low(unit)) {
      out.append(text.substr(copied, i - copied));
      out += "\\ufffd";
      copied = i + 6;
    }
    i += 5;
  }
  // copied stays 0 only when nothing was replaced, since a string's first escape always comes
  // after its opening quote.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

Result<CallBody> parse_call_body(std::string_view text) {
  if (json_nesting_exceeds(text, max_depth))
    return fail("the call's arguments are nested too deeply");
  // Surrogate escapes are rare; look for them before copying the text.
  std::string repaired;
  if (text.find("\\u") != std::string_view::npos) {
    repaired = replace_lone_surrogate_escapes(text);
    text = repaired;
  }
  // Invalid JSON yields a discarded value instead of an exception, and so fails the object check
  // below.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return fail("malformed page call");
  auto command = parsed.find("cmd");
  if (command == parsed.end() || !command->is_string()) return fail("malformed page call");
  CallBody call;
  call.command = command->get<std::string>();
  if (auto payload = parsed.find("payload"); payload != parsed.end())
    call.payload = std::move(*payload);
  // Headers that are absent or not an object leave an empty object, and a "bytes" value that is
  // not a boolean is ignored.
  call.headers = nlohmann::json::object();
  if (auto headers = parsed.find("headers"); headers != parsed.end() && headers->is_object())
    call.headers = std::move(*headers);
  if (auto bytes = parsed.find("bytes"); bytes != parsed.end() && bytes->is_boolean())
    call.bytes_payload = bytes->get<bool>();
  return call;
}

Result<BinaryCall> split_binary_call(std::span<const std::uint8_t> body) {
  if (body.size() < 4) return fail("binary call without a header");
  // Example: first bytes 0x10 0 0 0 give a 16-byte header starting at offset 4.
  const std::uint32_t length =
      static_cast<std::uint32_t>(body[0]) | static_cast<std::uint32_t>(body[1]) << 8 |
      static_cast<std::uint32_t>(body[2]) << 16 | static_cast<std::uint32_t>(body[3]) << 24;
  // The size is at least 4 here, so the subtraction cannot wrap.
  if (length > body.size() - 4) return fail("binary call with a truncated header");
  const auto* header = reinterpret_cast<const char*>(body.data() + 4);
  return BinaryCall{std::string_view(header, length), body.subspan(4 + length)};
}

std::optional<std::string> origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  const auto host_start = scheme_end + 3;
  auto host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = url.size();
  std::string_view authority = url.substr(host_start, host_end - host_start);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  return framework::format("{}://{}", url.substr(0, scheme_end), authority);
}

}  // namespace framework::detail
