/*
 * Encodes a result as a resolve or reject reply with JSON text, replacing invalid UTF-8 in strings
 * instead of throwing.
 */
#include "framework/reply.hpp"

namespace framework {

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

EncodedReply encode_reply(const Result<nlohmann::json>& outcome) {
  if (outcome) return {ReplyKind::resolve, to_json_text(*outcome)};
  return {ReplyKind::reject, to_json_text(outcome.error())};
}

}  // namespace framework
