/*
 * Splits a constructor string into component patterns by walking the pattern tokenizer's tokens
 * through a state machine. `run` visits each token, steps over tokens inside `{...}` groups, and
 * hands the rest to `run_state`. `run_state` looks for the delimiters that end a component: ":"
 * after a protocol, "//", "@", ":" before a port, "/", "?" and "#". `change_state` stores the text
 * from `component_start_` up to the current token in the component being left, fills empty
 * defaults for components passed over, and moves the start past the delimiter. `rewind` returns to
 * the component's start so the same tokens are reread under another state.
 */
#include "url_pattern/constructor_string.hpp"

#include "url_pattern/canonicalize.hpp"
#include "url_pattern/component.hpp"
#include "url_pattern/pattern_string.hpp"

namespace framework::url_pattern {
namespace {

enum class State {
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done,
};

class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  // Each pass resets `token_increment_` to 1; `change_state` and `rewind` set it to 0, so the
  // index they chose is not moved again at the bottom of the loop.
  Result<UrlPatternInit> run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        // With no protocol found by the end, the whole string is reread from its start as a
        // relative pattern: "#x" becomes a hash, "?x" a search, and "/foo?bar" a pathname "/foo"
        // followed by the search "bar".
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // Braces nest, and while `group_depth_` is above zero no token can end a component, so a "/"
      // or "?" inside "{...}" stays in the current one; the closing token itself still reaches
      // `run_state`.
      if (tokens_[token_index_].type == TokenType::open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      if (auto step = run_state(); !step) return fail(step.error());
      token_index_ += token_increment_;
    }
    // Once a hostname is given, an unspecified port becomes the empty pattern rather than staying
    // absent.
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  Result<void> run_state() {
    switch (state_) {
      case State::init:
        // A ':' means the text so far is a protocol, so it is rescanned from its start in protocol
        // state, which stops on the same ':'.
        if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is_protocol_suffix()) {
          // The protocol is compiled only to learn whether it can match a special scheme. A
          // special one enters authority even without slashes, so "https:example.com" yields
          // hostname "example.com" while "data:text" yields pathname "text"; `skip` of 3 passes
          // ":" and "//".
          auto protocol =
              compile_component(make_component_string(), canonicalize_protocol, default_options);
          if (!protocol) return fail(protocol.error());
          protocol_matches_special_scheme_ = protocol_matches_a_special_scheme(*protocol);
          State next_state = State::pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next_state = State::authority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::authority:
        // An "@" means the authority holds a username, so it is reread as one; a "/", "?" or "#"
        // seen first means there is none, and it is reread as hostname.
        if (is_identity_terminator()) {
          rewind_and_set_state(State::username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (is_password_prefix()) {
          change_state(State::password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (is_identity_terminator()) change_state(State::hostname, 1);
        break;
      case State::hostname:
        // Bracket depth keeps the colons of "[::1]" from being taken as a port prefix.
        if (is_non_special_pattern_char(token_index_, "[")) {
          ++ipv6_bracket_depth_;
        } else if (is_non_special_pattern_char(token_index_, "]")) {
          --ipv6_bracket_depth_;
        } else if (is_port_prefix() && ipv6_bracket_depth_ == 0) {
          change_state(State::port, 1);
        } else if (is_pathname_start()) {
          // The "/" is kept (skip 0) as the pathname's first character, while "?" and "#" are
          // dropped.
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (is_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    return {};
  }

  std::optional<std::string>* component_for(State state) {
    switch (state) {
      case State::protocol:
        return &result_.protocol;
      case State::username:
        return &result_.username;
      case State::password:
        return &result_.password;
      case State::hostname:
        return &result_.hostname;
      case State::port:
        return &result_.port;
      case State::pathname:
        return &result_.pathname;
      case State::search:
        return &result_.search;
      case State::hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  static bool is_one_of(State state, std::initializer_list<State> states) {
    for (const State s : states) {
      if (s == state) return true;
    }
    return false;
  }

  void change_state(State new_state, std::size_t skip) {
    if (auto* component = component_for(state_)) *component = make_component_string();
    if (state_ != State::init && new_state != State::done) {
      using enum State;
      if (is_one_of(state_, {protocol, authority, username, password}) &&
          is_one_of(new_state, {port, pathname, search, hash}) && !result_.hostname) {
        result_.hostname = std::string();
      }
      if (is_one_of(state_, {protocol, authority, username, password, hostname, port}) &&
          is_one_of(new_state, {search, hash}) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if (is_one_of(state_, {protocol, authority, username, password, hostname, port, pathname}) &&
          new_state == hash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // An index past the end yields the last token instead of reading outside the vector; lookahead
  // such as `token_index_ + 2` relies on this.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // Only plain, escaped or invalid character tokens count, so a name, wildcard or regexp token
  // never acts as a delimiter even when its text matches.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_character ||
           token.type == TokenType::invalid_character;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  // A "?" that is not a plain character is a modifier after a name, regexp, closing brace or
  // wildcard, as in "/:id?", and then stays in the pathname; at the start or after anything else
  // it begins the search.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::name && previous != TokenType::regexp &&
           previous != TokenType::close && previous != TokenType::asterisk;
  }

  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    return std::string(input_.substr(start, token.index - start));
  }

  // A view of the caller's string, which must outlive the parser.
  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
};

}  // namespace

// Lenient tokenizing turns characters the pattern syntax rejects into invalid-character tokens
// instead of failing, so they still serve as delimiters or text here.
Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  auto tokens = tokenize(input, TokenizePolicy::lenient);
  if (!tokens) return fail(tokens.error());
  return ConstructorStringParser(input, std::move(*tokens)).run();
}

}  // namespace framework::url_pattern
