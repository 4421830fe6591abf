/*
 * Answers an application-protocol request from the embedded asset table, giving status 500 when
 * the context holds no asset table.
 */
#include "app_protocol.hpp"

#include "framework/assets.hpp"

namespace framework::detail {

ProtocolResponse serve_app_protocol(AppCore& app, std::string_view path) {
  if (!app.context.asset_table) return {500, "text/plain", "asset not found: " + std::string(path)};
  AssetResponse answer = serve_asset(*app.context.asset_table, path);
  return {answer.status, std::move(answer.mime_type),
          std::string(answer.body.begin(), answer.body.end())};
}

}  // namespace framework::detail
