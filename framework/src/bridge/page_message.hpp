#pragma once

// The wire format between the bridge's private script world and native code. The private world
// adds the two fields a page must not choose, the invoke key and the calling document's address,
// outside the page's JSON text, so no page-made JSON can override them:
//
//   "call\n" <key> "\n" <document address> "\n" <JSON: {"cmd": text, "payload": value}>
//   "pull\n" <key> "\n" <document address>
//
// A binary call (through the IPC scheme) carries the same header as its first bytes, preceded by
// its length as four little-endian bytes; the bytes after the header, when the header says so,
// are the call's payload.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/payload.hpp"
#include "framework/result.hpp"

namespace framework::detail {

enum class PageMessageKind { call, pull };

struct PageMessage {
  PageMessageKind kind = PageMessageKind::call;
  std::string_view key;
  std::string_view url;
  std::string_view body;  // the page's JSON text; empty for a pull
};

// Splits a message into its fields. Fails on a message of another shape.
Result<PageMessage> split_page_message(std::string_view text);

// A page's call once its JSON text is read.
struct CallBody {
  std::string command;
  nlohmann::json payload;  // null when absent
  nlohmann::json headers;  // the values that travel beside a bytes payload; an object
  bool bytes_payload = false;
};

// Reads the page's JSON text of a call: an object with a text "cmd", optional "payload",
// optional object "headers" and optional boolean "bytes". Text nested deeper than the JSON
// library can safely handle is refused before it is parsed; a lone UTF-16 surrogate written as an
// escape becomes U+FFFD, so text a page could legally build is never refused for it.
Result<CallBody> parse_call_body(std::string_view json_text);

// A binary call: the message header and the bytes that follow it.
struct BinaryCall {
  std::string_view header;
  std::span<const std::uint8_t> bytes;
};

Result<BinaryCall> split_binary_call(std::span<const std::uint8_t> body);

// Replaces every lone surrogate escape ("\ud800" without its pair, or a pair's second half on
// its own) in JSON text with "\ufffd". Text without such an escape comes back unchanged.
std::string replace_lone_surrogate_escapes(std::string_view json_text);

// The origin ("scheme://host[:port]") of an absolute address, or nothing when the address has
// no host (its origin is opaque).
std::optional<std::string> origin_of(std::string_view url);

}  // namespace framework::detail
