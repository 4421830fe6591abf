#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "../app_core.hpp"
#include "gobject_ptr.hpp"

namespace framework::gtk {

// Answers a message posted by the bridge's private world, through the engine's reply object.
// The page receives "r" and the value's JSON text, "b" and bytes in base64, or "e" and the error
// text as a JSON string.
class ScriptReplyTransport final : public detail::ReplyTransport {
 public:
  explicit ScriptReplyTransport(WebKitScriptMessageReply* reply);
  ~ScriptReplyTransport() override;
  void prepare(detail::Answer& answer) const override;
  void send(detail::Answer answer) override;

 private:
  WebKitScriptMessageReply* reply_;  // one reference, released by the destructor
};

// Answers a call made through the IPC scheme with a response: the value's bytes or JSON text
// with status 200, or the error text with status 400.
class SchemeReplyTransport final : public detail::ReplyTransport {
 public:
  explicit SchemeReplyTransport(WebKitURISchemeRequest* request);
  void send(detail::Answer answer) override;

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
};

}  // namespace framework::gtk
