#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "framework/url_pattern.hpp"

namespace framework {

// An address pattern of a grant or of an address scope, such as "https://*:*". Its missing or
// empty search and hash match anything, as does a path that is missing, empty or "/". Copies
// share one immutable compiled pattern, so they are cheap and may be used from any thread.
class RemotePattern {
 public:
  static Result<RemotePattern> compile(std::string_view text);

  // The text exactly as written.
  const std::string& text() const { return compiled_->text; }

  // Whether the whole address matches; an address that does not parse does not match.
  bool matches(std::string_view url) const;
  bool matches(const UrlPatternAddress& address) const;

  // The same for every copy of one compiled pattern, so a caller may remember an answer.
  const void* identity() const { return compiled_.get(); }

 private:
  struct Compiled {
    std::string text;
    UrlPattern pattern;
  };
  explicit RemotePattern(std::shared_ptr<const Compiled> compiled)
      : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace framework
