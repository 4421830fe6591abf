/*
 * Matches text against shell-style globs with *, ?, bracket sets and backslash escapes.
 * Glob::compile checks a pattern once, rejecting a trailing escape or an unclosed '[' by probing
 * match_set, and matches() runs the matcher on the stored pattern. The matcher remembers only the
 * latest '*' and, on a mismatch, retries with that star taking one more character.
 */
#include "framework/glob.hpp"

#include "framework/text.hpp"

namespace framework {
namespace {

// Matches one bracket set starting after '['; returns the position after ']' or npos.
std::size_t match_set(std::string_view p, std::size_t i, char c, bool& matched) {
  // A leading '!' or '^' inverts the set.
  bool negate = i < p.size() && (p[i] == '!' || p[i] == '^');
  if (negate) ++i;
  bool found = false;
  bool first = true;
  // A ']' right after the opening (or the negation) is a literal member, so "[]a]" matches ']' or
  // 'a'.
  while (i < p.size() && (first || p[i] != ']')) {
    first = false;
    char low = p[i];
    if (low == '\\' && i + 1 < p.size()) low = p[++i];
    char high = low;
    // A '-' forms a range only when a character other than ']' follows it, so "[a-]" holds 'a' and
    // '-'.
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      high = p[i + 2];
      if (high == '\\' && i + 3 < p.size()) high = p[i + 3], ++i;
      i += 2;
    }
    if (low <= c && c <= high) found = true;
    ++i;
  }
  // Reaching the end without a ']' means the set is unclosed.
  if (i >= p.size()) return std::string_view::npos;
  matched = found != negate;
  return i + 1;
}

bool match(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (ti < t.size()) {
    if (pi < p.size()) {
      char c = p[pi];
      if (c == '*') {
        star_p = ++pi;
        star_t = ti;
        continue;
      }
      if (c == '?') {
        ++pi, ++ti;
        continue;
      }
      if (c == '[') {
        bool matched = false;
        std::size_t next = match_set(p, pi + 1, t[ti], matched);
        // An unclosed set or a non-member falls through to the star fallback below.
        if (next != std::string_view::npos && matched) {
          pi = next, ++ti;
          continue;
        }
      } else {
        // A backslash makes the next pattern character literal.
        if (c == '\\' && pi + 1 < p.size()) c = p[++pi];
        if (c == t[ti]) {
          ++pi, ++ti;
          continue;
        }
      }
    }
    // Without an earlier star the match fails; otherwise the star absorbs one more character: for
    // "*b" against "ab", the retry starts at text position 1.
    if (star_p == std::string_view::npos) return false;
    pi = star_p;
    ti = ++star_t;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (++i == pattern.size())
        return fail(framework::format("glob \"{}\" ends with an escape", pattern));
    } else if (pattern[i] == '[') {
      bool ignored = false;
      // The character tested is irrelevant; only whether a closing ']' is found matters.
      if (match_set(pattern, i + 1, '\0', ignored) == std::string_view::npos)
        return fail(framework::format("glob \"{}\" has an unclosed '['", pattern));
    }
  }
  return Glob(std::string(pattern));
}

bool Glob::matches(std::string_view text) const {
  return match(pattern_, text);
}

}  // namespace framework
