#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "framework/result.hpp"

namespace framework {

namespace detail {
struct WebviewCore;
}

// An ordered stream of messages from native code to one page callback (a page's `core.Channel`).
// Each message reaches the page once, in the order sent. Copies share the stream. Sending after
// the page has gone does nothing. May be used from any thread.
class Channel {
 public:
  void send(const nlohmann::json& message) const;
  void send(const nlohmann::ordered_json& message) const;
  void send_bytes(std::vector<std::uint8_t> bytes) const;
  std::uint64_t id() const { return id_; }

 private:
  friend class Webview;
  Channel(std::weak_ptr<detail::WebviewCore> webview, std::uint64_t id)
      : webview_(std::move(webview)),
        id_(id),
        next_index_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}
  void send_text(std::string json_text) const;

  std::weak_ptr<detail::WebviewCore> webview_;
  std::uint64_t id_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> next_index_;
};

}  // namespace framework
