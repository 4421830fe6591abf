/*
 * Strips comments and surplus white space from JavaScript in one left-to-right pass, without
 * building a syntax tree. Minifier tracks the read position, the output, and what the last emitted
 * token was. That last-token state decides both whether a '/' opens a regular expression and
 * whether a dropped space must be put back. White space and comments only set pending_space_, and
 * emit_token turns that into one space when the neighbouring characters would otherwise fuse. A
 * stack of brace depths tells apart the '}' that closes a template substitution, so copying the
 * template text can resume there.
 */
#include "minify.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace kelvadore::tools {
namespace {

// Bytes at 0x80 and above count as identifier characters, so non-ASCII UTF-8 names stay whole and
// keep the spaces between them.
bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// After these words an expression starts, so a '/' opens a regular expression.
bool keyword_before_expression(std::string_view word) {
  // For example, after return a '/' opens a regular expression, as in return /x/.test(s).
  constexpr std::array words{"return", "typeof", "instanceof", "in", "of",   "new",   "delete",
                             "void",   "throw",  "case",       "do", "else", "yield", "await"};
  return std::find(words.begin(), words.end(), word) != words.end();
}

class Minifier {
 public:
  // src_ only refers to the source, so the text must outlive the Minifier.
  explicit Minifier(std::string_view source) : src_(source) {}

  framework::Result<std::string> run() {
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      // White space is not copied; it only marks that a space may be needed before the next token.
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
        pending_space_ = true;
      } else if (c == '/' && peek(1) == '/') {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
        // The loop stops on the line feed, which the next pass then reads as white space.
        pending_space_ = true;
      } else if (c == '/' && peek(1) == '*') {
        const auto end = src_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return framework::fail("unterminated comment");
        pos_ = end + 2;
        pending_space_ = true;
      } else if (c == '"' || c == '\'') {
        if (auto done = copy_string(c); !done) return framework::fail(done.error());
      } else if (c == '`') {
        if (auto done = copy_template(); !done) return framework::fail(done.error());
      } else if (c == '}' && !template_depths_.empty() && braces_ == template_depths_.back()) {
        // The end of a template substitution: the literal goes on.
        template_depths_.pop_back();
        ++pos_;
        emit_raw("}");
        if (auto done = copy_template_rest(); !done) return framework::fail(done.error());
      } else if (c == '/' && regex_allowed()) {
        if (auto done = copy_regex(); !done) return framework::fail(done.error());
      } else if (is_identifier_char(c)) {
        const std::size_t start = pos_;
        while (pos_ < src_.size() && is_identifier_char(src_[pos_])) ++pos_;
        // A number may carry a fraction or an exponent with a sign: keep it whole.
        if (src_[start] >= '0' && src_[start] <= '9') {
          // This keeps 1.5e+3 whole: '.', '5' and 'e' are taken, then '+' is taken because the
          // character before it is 'e'. In 1+2 the '+' follows '1' and is left for the next token.
          while (pos_ < src_.size() && (src_[pos_] == '.' || is_identifier_char(src_[pos_]) ||
                                        ((src_[pos_] == '+' || src_[pos_] == '-') &&
                                         (src_[pos_ - 1] == 'e' || src_[pos_ - 1] == 'E'))))
            ++pos_;
        }
        // Numbers and names are both Kind::word, so two of them in a row keep a space between
        // them.
        emit_token(src_.substr(start, pos_ - start), Kind::word);
      } else {
        // braces_ counts only braces seen in code, never inside strings or template text, so it
        // can match the depth saved when a substitution opened.
        if (c == '{') ++braces_;
        if (c == '}') --braces_;
        ++pos_;
        emit_token(src_.substr(pos_ - 1, 1), Kind::punctuator);
      }
    }
    if (!template_depths_.empty()) return framework::fail("unterminated template literal");
    return out_;
  }

 private:
  enum class Kind { word, punctuator, literal };

  // Past the end, peek returns '\0', so a '/' that is the last character is not mistaken for the
  // start of a comment.
  char peek(std::size_t ahead) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  }

  void emit_raw(std::string_view text) {
    out_ += text;
    pending_space_ = false;
  }

  void emit_token(std::string_view text, Kind kind) {
    // A pending space at the very start of the output is simply dropped.
    if (pending_space_ && !out_.empty()) {
      const char last = out_.back();
      const char first = text.front();
      // Keep a space where dropping it would join two tokens into one: "a b", "+ +", "- -".
      const bool join = (is_identifier_char(last) && is_identifier_char(first)) ||
                        (last == '+' && first == '+') || (last == '-' && first == '-') ||
                        (last == '/' && first == '/');
      if (join) out_ += ' ';
    }
    out_ += text;
    pending_space_ = false;
    last_kind_ = kind;
    // last_word_ is kept only for words, for regex_allowed to check against the keyword list.
    last_word_ = kind == Kind::word ? std::string(text) : std::string();
    last_char_ = text.back();
  }

  bool regex_allowed() const {
    // After ')', ']' or '}' a '/' divides, as in (a)/b. After any other punctuator, such as '=' or
    // '(', it starts a regular expression.
    if (out_.empty()) return true;
    if (last_kind_ == Kind::literal) return false;
    if (last_kind_ == Kind::word) return keyword_before_expression(last_word_);
    return last_char_ != ')' && last_char_ != ']' && last_char_ != '}';
  }

  framework::Result<void> copy_string(char quote) {
    const std::size_t start = pos_++;
    while (pos_ < src_.size() && src_[pos_] != quote) {
      if (src_[pos_] == '\n') return framework::fail("line break in a string literal");
      // A backslash skips the character after it too, so an escaped quote does not end the string,
      // and a backslash before a line feed lets the string continue on the next line.
      pos_ += src_[pos_] == '\\' ? 2 : 1;
    }
    if (pos_ >= src_.size()) return framework::fail("unterminated string literal");
    ++pos_;
    emit_token(src_.substr(start, pos_ - start), Kind::literal);
    return {};
  }

  framework::Result<void> copy_template() {
    // A space is kept only after an identifier character, so tag `x` keeps its separation while a
    // = `x` becomes a=`x`.
    if (pending_space_ && !out_.empty() && is_identifier_char(out_.back())) out_ += ' ';
    ++pos_;
    out_ += '`';
    pending_space_ = false;
    return copy_template_rest();
  }

  // Copies template text up to its closing backquote or the start of a substitution.
  framework::Result<void> copy_template_rest() {
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == '\\') {
        // An escape is copied as its two characters, so \` and \${ neither end the literal nor
        // open a substitution.
        out_ += src_.substr(pos_, 2);
        pos_ += 2;
      } else if (c == '`') {
        ++pos_;
        out_ += '`';
        last_kind_ = Kind::literal;
        last_char_ = '`';
        return {};
      } else if (c == '$' && peek(1) == '{') {
        pos_ += 2;
        out_ += "${";
        // The current brace depth is saved; the '}' seen when braces_ is back at this depth closes
        // the substitution.
        template_depths_.push_back(braces_);
        last_kind_ = Kind::punctuator;
        last_char_ = '{';
        return {};
      } else if (c == '\n') {
        // A raw line feed becomes the two characters \n to keep the output on one line. A carriage
        // return is dropped, so CRLF text gives the same string as LF.
        out_ += "\\n";
        ++pos_;
      } else if (c == '\r') {
        ++pos_;
      } else {
        out_ += c;
        ++pos_;
      }
    }
    return framework::fail("unterminated template literal");
  }

  framework::Result<void> copy_regex() {
    const std::size_t start = pos_++;
    // Inside a [...] class a '/' does not end the expression, as in /[/]/.
    bool in_class = false;
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == '\n') return framework::fail("line break in a regular expression");
      if (c == '\\') {
        pos_ += 2;
        continue;
      }
      if (c == '[') in_class = true;
      if (c == ']') in_class = false;
      ++pos_;
      if (c == '/' && !in_class) break;
    }
    while (pos_ < src_.size() && is_identifier_char(src_[pos_])) ++pos_;  // flags
    emit_token(src_.substr(start, pos_ - start), Kind::literal);
    return {};
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  std::string out_;
  bool pending_space_ = false;
  Kind last_kind_ = Kind::punctuator;
  std::string last_word_;
  char last_char_ = '\0';
  int braces_ = 0;
  std::vector<int> template_depths_;  // brace depth at each open substitution
};

}  // namespace

// Each call runs a fresh Minifier, so no state carries over between sources.
framework::Result<std::string> minify_javascript(std::string_view source) {
  return Minifier(source).run();
}

}  // namespace kelvadore::tools
