/*
 * Splits a URL pattern string into a flat token list that always ends with one end token.
 * Tokenizer walks the input one UTF-8 character at a time: run() reads the character at index_
 * into code_point_, and next_token() classifies it, appends a token and moves index_ past what it
 * consumed. Names after ':' and expressions inside '(...)' are scanned ahead with their own loops.
 * On a malformed piece, the strict policy fails the whole call; the other policy records an
 * invalid_character token and resumes scanning.
 */
#include "framework/unicode.hpp"
#include "framework/utf8.hpp"
#include "url_pattern/pattern_string.hpp"

namespace framework::url_pattern {
namespace {

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // Each pass starts a fresh read at index_, because the scanning helpers move next_index_ and
  // code_point_ ahead. The final end token has an empty value and sits at the offset where
  // scanning stopped.
  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      seek(index_);
      Result<void> step = next_token();
      if (!step) return fail(step.error());
    }
    add(TokenType::end, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  // Reads the character at `position` into code_point_ and moves next_index_ past it.
  void seek(std::size_t position) {
    next_index_ = position;
    read_next();
  }
  // Invalid UTF-8 yields U+FFFD but still advances by the step length, so a bad byte becomes an
  // ordinary character token.
  void read_next() {
    const Utf8Step step = next_utf8_step(input_, next_index_);
    code_point_ = step.valid ? step.code_point : U'\uFFFD';
    next_index_ += step.length;
  }

  // The token is stamped with index_, where it started, before index_ moves on. The stored text
  // can differ from the consumed span: an escape drops its backslash, and a regexp drops both
  // parentheses.
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back({type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  void add_default(TokenType type) { add_default_length(type, next_index_, index_); }

  // In lenient mode the invalid_character token covers value_position up to next_position, and
  // scanning resumes at next_position. Callers pass only the bad construct's first character, such
  // as ':', '(' or a trailing backslash, so whatever follows it is tokenized again.
  Result<void> error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::strict) {
      return fail("invalid pattern: unexpected character at offset " +
                  std::to_string(value_position));
    }
    add_default_length(TokenType::invalid_character, next_position, value_position);
    return {};
  }

  Result<void> next_token() {
    switch (code_point_) {
      case U'*':
        add_default(TokenType::asterisk);
        return {};
      case U'+':
      case U'?':
        add_default(TokenType::other_modifier);
        return {};
      // The value is the escaped character alone: "\*" gives an escaped_character token with value
      // "*" at the backslash's offset.
      case U'\\': {
        if (next_index_ >= input_.size()) return error(next_index_, index_);
        const std::size_t escaped_index = next_index_;
        read_next();
        add_default_length(TokenType::escaped_character, next_index_, escaped_index);
        return {};
      }
      case U'{':
        add_default(TokenType::open);
        return {};
      case U'}':
        add_default(TokenType::close);
        return {};
      case U':':
        return name();
      case U'(':
        return regexp();
      default:
        add_default(TokenType::character);
        return {};
    }
  }

  // The first character must be an identifier start and later ones identifier parts. The scan
  // stops at the first character that fails, and an empty name, as in ":/", is an error.
  Result<void> name() {
    std::size_t position = next_index_;
    const std::size_t start = position;
    while (position < input_.size()) {
      seek(position);
      const bool valid = position == start ? unicode::is_identifier_start(code_point_)
                                           : unicode::is_identifier_part(code_point_);
      if (!valid) break;
      position = next_index_;
    }
    if (position <= start) return error(start, index_);
    add_default_length(TokenType::name, position, start);
    return {};
  }

  // Only ASCII is allowed, the body may not start with '?', a backslash carries the next character
  // past the ')' check, and a nested '(' must be followed by '?'. Trace for "(ab)": start is 1 and
  // the closing ')' leaves position at 4, so length is 4-1-1 = 2 and the value is "ab".
  Result<void> regexp() {
    int depth = 1;
    std::size_t position = next_index_;
    const std::size_t start = position;
    while (position < input_.size()) {
      seek(position);
      if (code_point_ >= 0x80) return error(start, index_);
      if (position == start && code_point_ == U'?') return error(start, index_);
      if (code_point_ == U'\\') {
        if (next_index_ >= input_.size()) return error(start, index_);
        read_next();
        if (code_point_ >= 0x80) return error(start, index_);
        position = next_index_;
        continue;
      }
      if (code_point_ == U')') {
        if (--depth == 0) {
          position = next_index_;
          break;
        }
      } else if (code_point_ == U'(') {
        ++depth;
        if (next_index_ >= input_.size()) return error(start, index_);
        const std::size_t temporary = next_index_;
        read_next();
        // Only non-capturing groups and assertions may nest: "(?".
        if (code_point_ != U'?') return error(start, index_);
        // Steps back so the main loop reads the '?' again instead of skipping it.
        next_index_ = temporary;
      }
      position = next_index_;
    }
    // Running out of input with depth above zero means an unclosed group. An empty body, as in
    // "()", is also rejected.
    if (depth != 0) return error(start, index_);
    const std::size_t length = position - start - 1;
    if (length == 0) return error(start, index_);
    add(TokenType::regexp, position, start, length);
    return {};
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace framework::url_pattern
