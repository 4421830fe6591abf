#pragma once

#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework {

// A compiled, case-sensitive glob over plain names (window and web-view labels): '*' matches any
// run of characters, '?' one character, "[abc]", "[a-z]" and "[!a]" one character of a set, and
// '\' makes the next character literal.
class Glob {
 public:
  static Result<Glob> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  explicit Glob(std::string pattern) : pattern_(std::move(pattern)) {}
  std::string pattern_;
};

}  // namespace framework
