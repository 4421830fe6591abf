/*
 * Classifies code points as identifier starts, identifier parts, printable characters or grapheme
 * extenders. ASCII is decided directly; anything else goes through GLib's general category. Small
 * hand-kept lists add the characters whose category alone would give the wrong answer. The helpers
 * in the anonymous namespace feed the four exported predicates, and is_identifier_part builds on
 * is_identifier_start.
 */
#include "framework/unicode.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace framework::unicode {

namespace {

// Other_Grapheme_Extend of the Unicode character database: characters with the property that
// are not nonspacing or enclosing marks, so the general category alone misses them.
constexpr std::array<std::pair<char32_t, char32_t>, 22> other_grapheme_extend{{
    {0x09BE, 0x09BE},   {0x09D7, 0x09D7},   {0x0B3E, 0x0B3E},   {0x0B57, 0x0B57},
    {0x0BBE, 0x0BBE},   {0x0BD7, 0x0BD7},   {0x0CC2, 0x0CC2},   {0x0CD5, 0x0CD6},
    {0x0D3E, 0x0D3E},   {0x0D57, 0x0D57},   {0x0DCF, 0x0DCF},   {0x0DDF, 0x0DDF},
    {0x1B35, 0x1B35},   {0x200C, 0x200C},   {0x302E, 0x302F},   {0xFF9E, 0xFF9F},
    {0x1133E, 0x1133E}, {0x11357, 0x11357}, {0x114B0, 0x114B0}, {0x114BD, 0x114BD},
    {0x115AF, 0x115AF}, {0x11930, 0x11930},
}};

bool in_other_grapheme_extend(char32_t c) {
  // These points lie outside the table and are tested before it. The table is then searched
  // linearly, and each pair is an inclusive range whose ends are equal for a single code point.
  if (c == 0x1D165 || (c >= 0x1D16E && c <= 0x1D172)) return true;
  if (c >= 0xE0020 && c <= 0xE007F) return true;
  return std::any_of(other_grapheme_extend.begin(), other_grapheme_extend.end(),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool is_letter_or_letter_number(GUnicodeType type) {
  switch (type) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_LETTER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Other_ID_Start: kept as identifier characters for stability although their general category
// changed.
bool in_other_id_start(char32_t c) {
  return c == 0x1885 || c == 0x1886 || c == 0x2118 || c == 0x212E || c == 0x309B || c == 0x309C;
}

bool in_other_id_continue(char32_t c) {
  return c == 0x00B7 || c == 0x0387 || (c >= 0x1369 && c <= 0x1371) || c == 0x19DA;
}

}  // namespace

bool is_identifier_start(char32_t c) {
  // '$' and '_' start identifiers. Other ASCII starts one only if it is a Latin letter, so an
  // ASCII digit never starts one, and no code point below 0x80 reaches the GLib lookup.
  if (c == U'$' || c == U'_') return true;
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return is_letter_or_letter_number(g_unichar_type(c)) || in_other_id_start(c);
}

bool is_identifier_part(char32_t c) {
  // Anything that may start an identifier may also continue one, and the two listed points are
  // accepted whatever their category.
  if (is_identifier_start(c) || c == 0x200C || c == 0x200D) return true;
  if (c < 0x80) return c >= U'0' && c <= U'9';
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_CONNECT_PUNCTUATION:
      return true;
    default:
      return in_other_id_continue(c);
  }
}

bool is_printable(char32_t c) {
  // A plain space is printable even though every other space separator is not. Any category not
  // listed, such as letters, marks, punctuation and symbols, counts as printable.
  if (c == U' ') return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

bool is_grapheme_extend(char32_t c) {
  const GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK ||
         in_other_grapheme_extend(c);
}

}  // namespace framework::unicode
