#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace command::cmds {

// What one transfer hands to its caller, on the transfer thread: the final response head once,
// with its declared body length (none for a chunked or unsized body), then every piece of the
// body that carries data. An error from either ends the transfer with that error text.
struct ResponseHandlers {
  std::function<framework::Result<void>(std::optional<std::uint64_t> content_length)> on_head;
  std::function<framework::Result<void>(std::string_view chunk)> on_data;
};

// Runs HTTP GET transfers with libcurl on one thread of its own, so that slow transfers never
// hold a runtime worker. Every transfer has its own easy handle and its own connection: nothing
// is reused between transfers. Thread-safe. Destroying it abandons the running transfers, which
// then end with an error; it must be destroyed before the runtime on which their callers wait.
class HttpTransfers {
 public:
  HttpTransfers();
  ~HttpTransfers();
  HttpTransfers(const HttpTransfers&) = delete;
  HttpTransfers& operator=(const HttpTransfers&) = delete;

  // A plain GET of `url`: no header, cookie or credential of our own, redirects followed, the
  // body delivered as received (no content decoding). Ends when the body has ended, with the
  // client's error description on failure ("error sending request for url (…)", …). The
  // handlers are destroyed on the transfer thread before the awaiting task resumes.
  asio::awaitable<framework::Result<void>> get(std::string url, ResponseHandlers handlers);

 private:
  struct Driver;
  std::unique_ptr<Driver> driver_;
};

}  // namespace command::cmds
