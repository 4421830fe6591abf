#include "app_protocol.hpp"

namespace framework::detail {

ProtocolResponse serve_app_protocol(AppCore& app, std::string_view path) {
  (void)app;
  return {500, "text/plain", "asset not found: " + std::string(path)};
}

}  // namespace framework::detail
