/*
 * Translates an ECMAScript regular expression into RE2 syntax by recursive descent over its bytes.
 * `disjunction` reads alternatives and `alternative` reads terms; each `term` is an assertion, or
 * a group or atom followed by an optional quantifier, and each appends its RE2 text to `out_` as
 * it is read. Literals, escapes, "." and classes become code point sets written as ranges of
 * `\x{...}` with the surrogate block removed. Every piece also returns a `Shape`, which
 * `quantifier` uses to refuse repetitions whose captures would differ between the engines. The
 * first error stops the translation and becomes its result.
 */
#include "url_pattern/ecmascript_regexp.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "framework/utf8.hpp"

namespace framework::url_pattern {
namespace {

constexpr char32_t last_code_point = 0x10FFFF;
// RE2 refuses larger counts, and larger products of nested counts.
constexpr std::uint64_t largest_repeat_count = 1000;
// The translation recurses once per nested group; a hostile pattern must not exhaust the stack.
constexpr std::size_t deepest_group_nesting = 1000;

// An inclusive range of code points; a CodePointSet may hold ranges unsorted and overlapping until
// `normalized` merges them.
struct Range {
  char32_t first;
  char32_t last;
};
using CodePointSet = std::vector<Range>;

constexpr std::array<Range, 1> digit_ranges{{{U'0', U'9'}}};
constexpr std::array<Range, 4> word_ranges{
    {{U'0', U'9'}, {U'A', U'Z'}, {U'_', U'_'}, {U'a', U'z'}}};
// ECMAScript's white space and line terminators; RE2's own \s is only part of the ASCII ones.
constexpr std::array<Range, 10> white_space_ranges{{{0x09, 0x0D},
                                                    {0x20, 0x20},
                                                    {0xA0, 0xA0},
                                                    {0x1680, 0x1680},
                                                    {0x2000, 0x200A},
                                                    {0x2028, 0x2029},
                                                    {0x202F, 0x202F},
                                                    {0x205F, 0x205F},
                                                    {0x3000, 0x3000},
                                                    {0xFEFF, 0xFEFF}}};
constexpr std::array<Range, 3> line_terminator_ranges{
    {{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}}};

// Sorts by first code point and merges ranges that overlap or touch: {5,9}, {0,3}, {4,4} becomes
// {0,9}.
CodePointSet normalized(CodePointSet set) {
  std::ranges::sort(set, {}, &Range::first);
  CodePointSet result;
  for (const Range& range : set) {
    if (!result.empty() && range.first <= result.back().last + 1) {
      result.back().last = std::max(result.back().last, range.last);
    } else {
      result.push_back(range);
    }
  }
  return result;
}

// The gaps between the normalized ranges, up to U+10FFFF: digits {0x30,0x39} give {0,0x2F} and
// {0x3A,0x10FFFF}, and an empty set gives the whole range.
CodePointSet complement(const CodePointSet& set) {
  CodePointSet result;
  char32_t next = 0;
  for (const Range& range : normalized(set)) {
    if (range.first > next) result.push_back({next, range.first - 1});
    next = range.last + 1;
  }
  if (next <= last_code_point) result.push_back({next, last_code_point});
  return result;
}

CodePointSet set_of(std::span<const Range> ranges) {
  return CodePointSet(ranges.begin(), ranges.end());
}

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// What a piece of an expression can match, as far as the two engines' treatment of empty
// matches is concerned.
struct Shape {
  bool can_be_empty = false;
  bool can_be_nonempty = false;
  // Whether an empty match may be preferred to a nonempty one at some position.
  bool may_prefer_empty = false;
};

// A literal or class matches exactly one code point, an assertion only the empty string, and
// `no_match` neither.
constexpr Shape one_character{false, true, false};
constexpr Shape assertion{true, false, false};
constexpr Shape no_match{false, false, false};

// A sequence may prefer empty only where one part may prefer empty while the other can still match
// empty, as in "(?:a*?)b?".
Shape concatenation(const Shape& first, const Shape& second) {
  return {first.can_be_empty && second.can_be_empty,
          first.can_be_nonempty || second.can_be_nonempty,
          (first.may_prefer_empty && second.can_be_empty) ||
              (first.can_be_empty && second.may_prefer_empty)};
}

// Alternatives are tried leftmost first, so an empty-capable first choice ahead of a nonempty
// second one, as in "(?:|a)", may prefer empty.
Shape alternation(const Shape& first, const Shape& second) {
  return {first.can_be_empty || second.can_be_empty,
          first.can_be_nonempty || second.can_be_nonempty,
          first.may_prefer_empty || second.may_prefer_empty ||
              (first.can_be_empty && second.can_be_nonempty)};
}

// Matches nothing: an empty ECMAScript class, or a lone surrogate, which well-formed text never
// holds.
constexpr std::string_view nothing = "[^\\x{0}-\\x{10FFFF}]";

// Writes hex digits most significant first, unpadded: 0x2D gives "\x{2D}" and 0 gives "\x{0}".
void append_escaped(std::string& out, char32_t c) {
  static constexpr std::string_view hex = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), hex[c % 16]);
    c /= 16;
  } while (c != 0);
  out += "\\x{" + digits + "}";
}

// Only ASCII letters and digits go out bare; every other code point is escaped, so none can be
// read as RE2 syntax.
Shape append_literal(std::string& out, char32_t c) {
  if (is_surrogate(c)) {
    out += nothing;
    return no_match;
  }
  if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) {
    out += static_cast<char>(c);
  } else {
    append_escaped(out, c);
  }
  return one_character;
}

// Cuts the surrogate block out of each range before writing. The last range of ".",
// {0x202A,0x10FFFF}, goes out as 0x202A-0xD7FF and 0xE000-0x10FFFF. A set left empty becomes
// `nothing`.
Shape append_class(std::string& out, const CodePointSet& set) {
  CodePointSet ranges;
  for (const Range& range : normalized(set)) {
    if (range.last < 0xD800 || range.first > 0xDFFF) {
      ranges.push_back(range);
      continue;
    }
    if (range.first < 0xD800) ranges.push_back({range.first, 0xD7FF});
    if (range.last > 0xDFFF) ranges.push_back({0xE000, range.last});
  }
  if (ranges.empty()) {
    out += nothing;
    return no_match;
  }
  out += '[';
  for (const Range& range : ranges) {
    append_escaped(out, range.first);
    if (range.last != range.first) {
      out += '-';
      append_escaped(out, range.last);
    }
  }
  out += ']';
  return one_character;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_syntax_character(char c) {
  return std::string_view("^$\\.*+?()[]{}|").find(c) != std::string_view::npos;
}

std::unexpected<std::string> malformed(std::string_view reason) {
  return fail("not a valid regular expression: " + std::string(reason));
}

std::unexpected<std::string> unsupported(std::string_view what) {
  return fail(std::string(what) + " are not supported");
}

std::unexpected<std::string> not_linear(std::string_view what) {
  return fail(std::string(what) + " cannot be matched in linear time and are not supported");
}

// A class atom is one code point or, for \d, \s, \w and their negations, a set.
struct ClassAtom {
  char32_t code_point = 0;
  std::optional<CodePointSet> set;
};

// `position_` is a byte offset into `input_`; `depth_` counts the disjunctions being read.
class Translator {
 public:
  explicit Translator(std::string_view input) : input_(input) {}

  Result<std::string> run() {
    if (auto parsed = disjunction(); !parsed) return fail(parsed.error());
    // Only a closing parenthesis ends the outermost alternatives early.
    if (!at_end()) return malformed("unmatched ')'");
    return std::move(out_);
  }

 private:
  bool at_end() const { return position_ >= input_.size(); }
  bool next_is(char c, std::size_t ahead = 0) const {
    return position_ + ahead < input_.size() && input_[position_ + ahead] == c;
  }
  bool consume(char c) {
    if (!next_is(c)) return false;
    ++position_;
    return true;
  }

  Result<Shape> disjunction() {
    // Counts the outermost disjunction and one more per group. On failure the count stays raised,
    // but the failure ends the translation.
    if (++depth_ > deepest_group_nesting) return unsupported("groups nested over 1000 deep");
    auto shape = alternative();
    while (shape && consume('|')) {
      out_ += '|';
      auto next = alternative();
      if (!next) return next;
      shape = alternation(*shape, *next);
    }
    --depth_;
    return shape;
  }

  Result<Shape> alternative() {
    // Starts from the empty-matching shape, which is neutral under concatenation, so an empty
    // alternative such as the right side of "a|" matches only the empty string.
    Shape shape = assertion;
    while (!at_end() && !next_is('|') && !next_is(')')) {
      auto next = term();
      if (!next) return next;
      shape = concatenation(shape, *next);
    }
    return shape;
  }

  Result<Shape> term() {
    const char c = input_[position_];
    // Assertions take no quantifier; one that follows fails as an atom with nothing to repeat.
    if (c == '^' || c == '$') {
      ++position_;
      out_ += c;
      return assertion;
    }
    if (c == '\\' && (next_is('b', 1) || next_is('B', 1))) {
      out_ += input_.substr(position_, 2);
      position_ += 2;
      return assertion;
    }
    auto shape = c == '(' ? group() : atom();
    if (!shape) return shape;
    return quantifier(*shape);
  }

  // Only "(?:" and plain "(" pass. Plain groups stay capturing, so the groups keep their
  // ECMAScript numbering.
  Result<Shape> group() {
    ++position_;
    if (consume('?')) {
      if (next_is('=') || next_is('!')) return not_linear("lookahead assertions");
      if (next_is('<') && (next_is('=', 1) || next_is('!', 1))) {
        return not_linear("lookbehind assertions");
      }
      if (next_is('<')) return unsupported("named capture groups");
      if (next_is('i') || next_is('m') || next_is('s') || next_is('-')) {
        return unsupported("inline flag modifiers");
      }
      if (!consume(':')) return malformed("invalid group");
      out_ += "(?:";
    } else {
      out_ += '(';
    }
    auto shape = disjunction();
    if (!shape) return shape;
    if (!consume(')')) return malformed("missing ')'");
    out_ += ')';
    return shape;
  }

  Result<Shape> atom() {
    const char c = input_[position_];
    switch (c) {
      case '.':
        ++position_;
        // "." matches any code point but a line terminator, as without the s flag.
        return append_class(out_, complement(set_of(line_terminator_ranges)));
      case '[':
        return character_class();
      case '\\':
        ++position_;
        return atom_escape();
      case '*':
      case '+':
      case '?':
      case '{':
        return malformed("nothing to repeat");
      // Under the u flag a lone ']' or '}' is a syntax error rather than a literal.
      case ']':
      case '}':
        return malformed(std::string("lone '") + c + "'");
      default: {
        auto code_point = read_code_point();
        if (!code_point) return fail(code_point.error());
        return append_literal(out_, *code_point);
      }
    }
  }

  // Copies "*", "+" and "?" as they are, and writes counted bounds in RE2's form: "{2,2}" becomes
  // "{2}" and "{2,}" stays open, with `max` left empty for no upper bound.
  Result<Shape> quantifier(const Shape& body) {
    if (at_end()) return body;
    std::uint64_t min = 0;
    std::optional<std::uint64_t> max;
    const char c = input_[position_];
    if (c == '*' || c == '+' || c == '?') {
      ++position_;
      out_ += c;
      min = c == '+' ? 1 : 0;
      if (c == '?') max = 1;
    } else if (c == '{') {
      ++position_;
      const auto low = number();
      if (!low) return malformed("incomplete quantifier");
      min = *low;
      max = min;
      if (consume(',')) max = number();
      if (!consume('}')) return malformed("incomplete quantifier");
      if (max && *max < min) return malformed("numbers out of order in quantifier");
      if (min > largest_repeat_count || (max && *max > largest_repeat_count)) {
        return unsupported("repetition counts over 1000");
      }
      out_ += '{' + std::to_string(min);
      if (!max) {
        out_ += ',';
      } else if (*max != min) {
        out_ += ',' + std::to_string(*max);
      }
      out_ += '}';
    } else {
      return body;
    }
    const bool lazy = consume('?');
    if (lazy) out_ += '?';
    const bool optional_iterations = !max || *max > min;
    // ECMAScript refuses an optional iteration that matches the empty string and tries the
    // body's next choice; RE2 accepts it and stops repeating. The two agree on what matches,
    // but where the body prefers an empty match they capture different text.
    if (!lazy && optional_iterations && body.may_prefer_empty) {
      return unsupported(
          "optional or repeated parts that may prefer an empty match (such as (?:|a)* or "
          "(?:a*?)+)");
    }
    // "{0}" and "{0,0}" match only the empty string; the body is still written, but its shape no
    // longer counts.
    if (max == std::optional<std::uint64_t>(0)) return assertion;
    // Past the check above, a greedy repetition prefers empty only when its body does and it has
    // mandatory iterations. A lazy one prefers to stop, so "a*?" (min 0, body nonempty) may prefer
    // empty, which makes "(?:a*?)+" refused.
    Shape shape{min == 0 || body.can_be_empty, body.can_be_nonempty, false};
    if (lazy) {
      shape.may_prefer_empty = body.may_prefer_empty ||
                               (optional_iterations && shape.can_be_empty && body.can_be_nonempty);
    } else {
      shape.may_prefer_empty = min > 0 && body.may_prefer_empty;
    }
    return shape;
  }

  // Decimal digits, saturating far above any count RE2 takes.
  std::optional<std::uint64_t> number() {
    // No digit gives nothing, so "{,5}" and a bare "{" fail as incomplete quantifiers.
    std::optional<std::uint64_t> value;
    while (!at_end() && input_[position_] >= '0' && input_[position_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(input_[position_++] - '0');
      value = std::min<std::uint64_t>(value.value_or(0) * 10 + digit, 1'000'000'000);
    }
    return value;
  }

  // Negation applies to the whole set before surrogates are cut, so "[]" matches nothing and "[^]"
  // any code point.
  Result<Shape> character_class() {
    ++position_;
    const bool negated = consume('^');
    CodePointSet set;
    for (;;) {
      if (at_end()) return malformed("missing ']'");
      if (consume(']')) break;
      auto first = class_atom();
      if (!first) return fail(first.error());
      // A '-' forms a range only between two atoms: "[a-]" and "[-a]" hold 'a' and '-', and in
      // "[a-" the '-' is read as an atom before the missing ']' fails.
      const bool range = next_is('-') && position_ + 1 < input_.size() && !next_is(']', 1);
      if (!range) {
        if (first->set) {
          set.insert(set.end(), first->set->begin(), first->set->end());
        } else {
          set.push_back({first->code_point, first->code_point});
        }
        continue;
      }
      ++position_;
      auto last = class_atom();
      if (!last) return fail(last.error());
      if (first->set || last->set) return malformed("character class escape in a range");
      if (first->code_point > last->code_point) return malformed("range out of order");
      set.push_back({first->code_point, last->code_point});
    }
    return append_class(out_, negated ? complement(set) : set);
  }

  // Inside a class "\b" is backspace 0x08 and "\-" a hyphen; "\d" and its kin give a set, which
  // may not be either end of a range.
  Result<ClassAtom> class_atom() {
    if (!consume('\\')) {
      auto code_point = read_code_point();
      if (!code_point) return fail(code_point.error());
      return ClassAtom{*code_point, std::nullopt};
    }
    if (at_end()) return malformed("\\ at end of pattern");
    const char e = input_[position_];
    if (e == 'b') {
      ++position_;
      return ClassAtom{0x08, std::nullopt};
    }
    if (e == '-') {
      ++position_;
      return ClassAtom{U'-', std::nullopt};
    }
    if (auto set = class_escape_set(e)) {
      ++position_;
      return ClassAtom{0, std::move(*set)};
    }
    if (e == 'p' || e == 'P') return unsupported("Unicode property escapes");
    auto code_point = character_escape();
    if (!code_point) return fail(code_point.error());
    return ClassAtom{*code_point, std::nullopt};
  }

  // After a backslash outside a class.
  Result<Shape> atom_escape() {
    if (at_end()) return malformed("\\ at end of pattern");
    const char e = input_[position_];
    // "\0" is not taken as a backreference; it falls through to `character_escape`.
    if (e >= '1' && e <= '9') return not_linear("backreferences");
    if (e == 'k') return not_linear("named backreferences");
    if (e == 'p' || e == 'P') return unsupported("Unicode property escapes");
    if (auto set = class_escape_set(e)) {
      ++position_;
      return append_class(out_, *set);
    }
    auto code_point = character_escape();
    if (!code_point) return fail(code_point.error());
    return append_literal(out_, *code_point);
  }

  static std::optional<CodePointSet> class_escape_set(char e) {
    switch (e) {
      case 'd':
        return set_of(digit_ranges);
      case 'D':
        return complement(set_of(digit_ranges));
      case 's':
        return set_of(white_space_ranges);
      case 'S':
        return complement(set_of(white_space_ranges));
      case 'w':
        return set_of(word_ranges);
      case 'W':
        return complement(set_of(word_ranges));
      default:
        return std::nullopt;
    }
  }

  // The escapes that stand for one character, after the backslash.
  Result<char32_t> character_escape() {
    // Advances past the escape letter first. "\cJ" gives 'J' (0x4A) modulo 32, which is 0x0A. "\0"
    // may not be followed by a digit, "\x" needs exactly two hex digits, and identity escapes are
    // limited to syntax characters and "/".
    const char e = input_[position_++];
    switch (e) {
      case 'f':
        return 0x0C;
      case 'n':
        return 0x0A;
      case 'r':
        return 0x0D;
      case 't':
        return 0x09;
      case 'v':
        return 0x0B;
      case 'c':
        if (at_end() || !is_ascii_letter(input_[position_])) return malformed("invalid \\c escape");
        return static_cast<char32_t>(input_[position_++] % 32);
      case '0':
        if (!at_end() && input_[position_] >= '0' && input_[position_] <= '9') {
          return malformed("invalid decimal escape");
        }
        return 0;
      case 'x': {
        if (position_ + 2 > input_.size() || !is_hex_digit(input_[position_]) ||
            !is_hex_digit(input_[position_ + 1])) {
          return malformed("invalid \\x escape");
        }
        const char32_t value = hex_value(input_[position_]) * 16 + hex_value(input_[position_ + 1]);
        position_ += 2;
        return value;
      }
      case 'u':
        return unicode_escape();
      default:
        if (is_syntax_character(e) || e == '/') return static_cast<char32_t>(e);
        return malformed(std::string("invalid escape \\") + e);
    }
  }

  // Reads without moving `position_`, so the caller can inspect a second escape before committing
  // to it.
  std::optional<char32_t> four_hex_digits(std::size_t at) const {
    if (at + 4 > input_.size()) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      if (!is_hex_digit(input_[i])) return std::nullopt;
      value = value * 16 + hex_value(input_[i]);
    }
    return value;
  }

  // After "\u": four hex digits, a surrogate pair written as two such escapes, or "{hex}".
  Result<char32_t> unicode_escape() {
    if (consume('{')) {
      char32_t value = 0;
      std::size_t digits = 0;
      while (!at_end() && is_hex_digit(input_[position_])) {
        // Saturating at 0x110000 keeps a long run of digits from wrapping; the result is still
        // refused as above U+10FFFF.
        value = std::min<char32_t>(value * 16 + hex_value(input_[position_++]), 0x110000);
        ++digits;
      }
      if (digits == 0 || !consume('}') || value > last_code_point) {
        return malformed("invalid \\u{...} escape");
      }
      return value;
    }
    const auto value = four_hex_digits(position_);
    if (!value) return malformed("invalid \\u escape");
    position_ += 4;
    if (*value >= 0xD800 && *value <= 0xDBFF && next_is('\\') && next_is('u', 1)) {
      const auto trail = four_hex_digits(position_ + 2);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        position_ += 6;
        return 0x10000 + ((*value - 0xD800) << 10) + (*trail - 0xDC00);
      }
    }
    return *value;
  }

  // Multibyte characters are read whole, so a literal outside ASCII becomes a single `\x{...}`
  // escape.
  Result<char32_t> read_code_point() {
    const Utf8Step step = next_utf8_step(input_, position_);
    if (!step.valid) return malformed("not UTF-8");
    position_ += step.length;
    return step.code_point;
  }

  std::string_view input_;
  std::size_t position_ = 0;
  std::size_t depth_ = 0;
  std::string out_;
};

}  // namespace

Result<std::string> ecmascript_to_re2(std::string_view expression) {
  return Translator(expression).run();
}

}  // namespace framework::url_pattern
