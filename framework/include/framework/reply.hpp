#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "framework/result.hpp"

namespace framework {

enum class ReplyKind { resolve, reject };

// The JSON text that settles a page's pending call: the value resolves it, an error text rejects
// it as a JSON string.
struct EncodedReply {
  ReplyKind kind;
  std::string json;
};

EncodedReply encode_reply(const Result<nlohmann::json>& outcome);

// Compact JSON text of `value`; invalid UTF-8 inside strings becomes U+FFFD instead of throwing.
std::string to_json_text(const nlohmann::json& value);

}  // namespace framework
