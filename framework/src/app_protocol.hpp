#pragma once

#include <string>
#include <string_view>

#include "app_core.hpp"

namespace framework::detail {

struct ProtocolResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// Answers one request of the application protocol from the application's embedded files.
ProtocolResponse serve_app_protocol(AppCore& app, std::string_view path);

}  // namespace framework::detail
