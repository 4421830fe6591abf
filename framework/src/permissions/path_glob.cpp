#include "framework/path_glob.hpp"

#include "framework/text.hpp"

namespace framework {

Result<PathGlob> PathGlob::compile(std::string_view pattern) {
  std::vector<Token> tokens;
  bool component_start = true;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '/' && pattern.substr(i) == "/**") {
      tokens.push_back({TokenKind::below, 0, {}, false});
      break;
    }
    if (c == '*') {
      const bool double_star = i + 1 < pattern.size() && pattern[i + 1] == '*';
      // A "**" that forms the whole last component matches everything that is left, slashes
      // included.
      if (double_star && component_start && i + 2 == pattern.size()) {
        tokens.push_back({TokenKind::everything, 0, {}, false});
        break;
      }
      if (double_star && component_start && pattern[i + 2] == '/') {
        tokens.push_back({TokenKind::any_folders, 0, {}, false});
        i += 3;
        continue;
      }
      // Stars that do not stand for whole components act as one.
      while (i < pattern.size() && pattern[i] == '*') ++i;
      tokens.push_back({TokenKind::any_in_component, 0, {}, false});
      component_start = false;
      continue;
    }
    if (c == '?') {
      tokens.push_back({TokenKind::one_in_component, 0, {}, false});
      component_start = false;
      ++i;
      continue;
    }
    if (c == '[') {
      Token set{TokenKind::set, 0, {}, false};
      std::size_t j = i + 1;
      // A leading '!' or '^' negates the set. The first character after it is taken literally even
      // when it is ']', so "[]a]" holds ']' and 'a'.
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) set.negated = true, ++j;
      bool first = true;
      while (j < pattern.size() && (first || pattern[j] != ']')) {
        first = false;
        char low = pattern[j];
        if (low == '\\' && j + 1 < pattern.size()) low = pattern[++j];
        char high = low;
        // Each item is stored as a low/high pair: "a-z" is one range and a lone character is a
        // range of itself. A '-' just before ']' is literal.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          high = pattern[j + 2];
          j += 2;
          if (high == '\\' && j + 1 < pattern.size()) high = pattern[++j];
        }
        set.ranges += low;
        set.ranges += high;
        ++j;
      }
      // Reaching the end of the pattern without ']' is an error; the '[' is not read as a literal.
      if (j >= pattern.size())
        return fail(framework::format("path pattern \"{}\" has an unclosed '['", pattern));
      tokens.push_back(std::move(set));
      component_start = false;
      i = j + 1;
      continue;
    }
    char literal = c;
    // A backslash makes the next character literal, and a backslash at the very end is an error.
    if (c == '\\') {
      if (i + 1 == pattern.size())
        return fail(framework::format("path pattern \"{}\" ends with an escape", pattern));
      literal = pattern[++i];
    }
    tokens.push_back({TokenKind::literal, literal, {}, false});
    // An escaped '/' also starts a new component.
    component_start = literal == '/';
    ++i;
  }
  return PathGlob(std::string(pattern), std::move(tokens));
}

bool PathGlob::matches(std::string_view path) const {
  const std::size_t n = path.size();
  // reachable[p]: the tokens so far can match exactly the first p characters.
  std::vector<char> reachable(n + 1, 0), next(n + 1, 0);
  reachable[0] = 1;
  // Each token maps the reachable prefix lengths into `next`, so the cost is the number of tokens
  // times the path length.
  for (const Token& token : tokens_) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    switch (token.kind) {
      case TokenKind::literal:
        for (std::size_t p = 0; p < n; ++p) next[p + 1] = reachable[p] && path[p] == token.literal;
        break;
      case TokenKind::any_in_component:
        // A position that was reachable stays reachable, which covers an empty run. Scanning left
        // to right, a position is also reached from the one before it when that character is not
        // '/', so the star never crosses a folder boundary.
        for (std::size_t p = 0; p <= n; ++p)
          next[p] = reachable[p] || (p > 0 && next[p - 1] && path[p - 1] != '/');
        break;
      case TokenKind::one_in_component:
        for (std::size_t p = 0; p < n; ++p) next[p + 1] = reachable[p] && path[p] != '/';
        break;
      case TokenKind::set:
        for (std::size_t p = 0; p < n; ++p) {
          if (!reachable[p] || path[p] == '/') continue;
          bool in_set = false;
          for (std::size_t r = 0; r + 1 < token.ranges.size(); r += 2)
            in_set = in_set || (token.ranges[r] <= path[p] && path[p] <= token.ranges[r + 1]);
          // The result is the set test XOR negated, so a negated set matches any character other
          // than '/' that lies outside its ranges.
          next[p + 1] = in_set != token.negated;
        }
        break;
      case TokenKind::any_folders: {
        // Nothing, or any run of characters that ends with '/'.
        bool started = false;
        for (std::size_t p = 0; p <= n; ++p) {
          next[p] = reachable[p] || (started && p > 0 && path[p - 1] == '/');
          started = started || reachable[p];
        }
        break;
      }
      case TokenKind::below:
        // Nothing more, or '/' followed by anything.
        for (std::size_t p = 0; p <= n; ++p)
          any = any || (reachable[p] && (p == n || path[p] == '/'));
        // Only the full length is set, because compile always stops after a below or everything
        // token, so no later token needs other positions.
        next[n] = any;
        break;
      case TokenKind::everything:
        for (std::size_t p = 0; p <= n; ++p) any = any || reachable[p];
        next[n] = any;
        break;
    }
    reachable.swap(next);
  }
  return reachable[n];
}

std::string PathGlob::escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // Only characters that compile treats as special are escaped, so escape("a*b") gives "a\*b",
    // which compiles to three literals. '/' and '-' stay as they are.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace framework
