/*
 * Appends text to a string with the bytes of a chosen encode set written as "%" plus two uppercase
 * hex digits. The sets nest: query extends the base set of control and non-ASCII bytes,
 * special_query and path extend query, and userinfo extends path.
 */
#include "url_pattern/url_record.hpp"

namespace framework::url {
namespace {

bool in_set(unsigned char c, EncodeSet set) {
  // Every set includes bytes below space and from DEL up, which covers each byte of multi-byte
  // UTF-8.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
      return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::userinfo:
      // The range '[' to '^' covers '[', '\\', ']' and '^'.
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

}  // namespace

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    if (!in_set(c, set)) {
      out += ch;
      continue;
    }
    out += '%';
    // High then low nibble, so a space becomes "%20" and 0xC3 becomes "%C3".
    out += hex[c >> 4];
    out += hex[c & 0x0F];
  }
}

}  // namespace framework::url
