#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework {

// A compiled, case-sensitive glob over absolute paths with '/' separators. "*" matches any run
// of characters within one path component, "?" one character and "[abc]", "[a-z]", "[!a]" one
// character of a set, never a '/'; "**" as a whole component matches any number of components,
// none included, so "a/**" admits "a" itself and everything below it. '\' makes the next
// character literal. Wildcards match names that begin with a dot.
class PathGlob {
 public:
  static Result<PathGlob> compile(std::string_view pattern);

  // A path with "." or ".." components, or repeated or trailing separators, is never normal and
  // should not reach this test: compare normalised absolute paths only.
  bool matches(std::string_view path) const;
  const std::string& pattern() const { return pattern_; }

  // `text` with every wildcard character escaped, so that it matches only itself.
  static std::string escape(std::string_view text);

 private:
  enum class TokenKind {
    literal,
    any_in_component,
    one_in_component,
    set,
    any_folders,  // "**/": nothing, or any run of characters ending with '/'
    below,        // a final "/**": nothing, or '/' and anything after it
    everything,   // the pattern "**" alone
  };
  struct Token {
    TokenKind kind;
    char literal = 0;
    // For sets: ranges as pairs of characters, and whether the set is negated.
    std::string ranges;
    bool negated = false;
  };
  PathGlob(std::string pattern, std::vector<Token> tokens)
      : pattern_(std::move(pattern)), tokens_(std::move(tokens)) {}
  std::string pattern_;
  std::vector<Token> tokens_;
};

}  // namespace framework
