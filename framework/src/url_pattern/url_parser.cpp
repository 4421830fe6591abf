/*
 * Parses address text into a UrlRecord as a byte-level state machine. It handles either a whole
 * address resolved against an optional base, or a single component starting in a given state.
 * parse() and parse_into() remove tabs and newlines, build a Parser and call run(), which feeds
 * one byte, or end_of_input, at a time to run_state(). Each state updates the record or buffer_
 * and picks the next state; stepping pointer_ back makes the new state see the same byte again.
 * The free helpers cover Windows drive letters, dot segments, special schemes, default ports and
 * path serialization.
 */
#include <algorithm>
#include <array>
#include <charconv>

#include "url_pattern/url_record.hpp"

namespace framework::url {
namespace {

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

constexpr int end_of_input = -1;

bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both ':' and '|' are accepted as the separator; only ':' is the normalized form that the path
// state writes.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
// True for "c:" alone or followed by '/', '\', '?' or '#'; "c:x" is not a drive letter start.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}
// Percent-encoded dots in either letter case count too, so ".%2E" is a double-dot segment.
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// A file address whose only segment is a normalized drive letter keeps it, so ".." cannot climb
// above "C:". An empty path stays empty.
void shorten_path(UrlRecord& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// Any value not listed falls back to path_start.
State to_state(StartState state) {
  switch (state) {
    case StartState::hostname:
      return State::hostname;
    case StartState::port:
      return State::port;
    case StartState::path_start:
      return State::path_start;
    case StartState::opaque_path:
      return State::opaque_path;
    case StartState::query:
      return State::query;
    case StartState::fragment:
      return State::fragment;
  }
  return State::path_start;
}

// The basic URL parser of the WHATWG URL standard, working on bytes: every byte of a non-ASCII
// character is at least 0x80, so percent-encoding it byte by byte gives the standard's result.
class Parser {
 public:
  // The record is written through url_, which the caller owns. With an override, parsing starts in
  // that state, and several states return done once that one component is finished.
  Parser(std::string input, const UrlRecord* base, UrlRecord& url, std::optional<State> override)
      : input_(std::move(input)), base_(base), url_(url), override_(override) {}

  // pointer_ is signed because states rewind it to -1 or step it back before the loop's increment.
  // Once pointer_ reaches the input length, end_of_input is delivered. If a state steps back at
  // that point, the next state receives end_of_input again, so the loop stops only after some
  // state consumes it.
  Result<void> run() {
    state_ = override_.value_or(State::scheme_start);
    for (pointer_ = 0;; ++pointer_) {
      const int c = pointer_ < static_cast<long>(input_.size())
                        ? static_cast<unsigned char>(input_[pointer_])
                        : end_of_input;
      const auto step = run_state(c);
      if (step == Step::fail) return fail("invalid URL");
      if (step == Step::done) return {};
      if (pointer_ >= static_cast<long>(input_.size())) return {};
    }
  }

 private:
  enum class Step { next, done, fail };

  bool special() const { return is_special_scheme(url_.scheme); }
  // Returns the text after the current byte, or an empty view when the pointer is at or past the
  // last byte.
  std::string_view remaining() const {
    const auto start = static_cast<std::size_t>(pointer_ + 1);
    return start <= input_.size() ? std::string_view(input_).substr(start) : std::string_view();
  }
  std::string_view rest_from_pointer() const {
    const auto start = static_cast<std::size_t>(pointer_);
    return start <= input_.size() ? std::string_view(input_).substr(start) : std::string_view();
  }
  // A backslash ends the authority only for special schemes.
  bool is_end_of_authority(int c) const {
    return c == end_of_input || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  Step run_state(int c) {
    switch (state_) {
      // Parsing starts in these two states only for a whole address, never with a state
      // given by the caller.
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer_ += ascii_lower(static_cast<char>(c));
          state_ = State::scheme;
        } else {
          state_ = State::no_scheme;
          --pointer_;
        }
        return Step::next;

      case State::scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          url_.scheme = buffer_;
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::file;
          } else if (special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::special_relative_or_authority;
          } else if (special()) {
            state_ = State::special_authority_slashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::path_or_authority;
            ++pointer_;
          } else {
            url_.opaque_path = std::string();
            state_ = State::opaque_path;
          }
        } else {
          // The text was not a scheme after all. Rewinding to -1 lets no_scheme, after the loop's
          // increment, read the input from its first byte.
          buffer_.clear();
          state_ = State::no_scheme;
          pointer_ = -1;
        }
        return Step::next;

      case State::no_scheme:
        // Relative input needs a base. A base with an opaque path accepts only a bare fragment,
        // such as "#x" against "mailto:a".
        if (!base_ || (base_->has_opaque_path() && c != '#')) return Step::fail;
        if (base_->has_opaque_path() && c == '#') {
          url_.scheme = base_->scheme;
          url_.opaque_path = base_->opaque_path;
          url_.query = base_->query;
          url_.fragment = std::string();
          state_ = State::fragment;
        } else if (base_->scheme != "file") {
          state_ = State::relative;
          --pointer_;
        } else {
          state_ = State::file;
          --pointer_;
        }
        return Step::next;

      case State::special_relative_or_authority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state_ = State::relative;
          --pointer_;
        }
        return Step::next;

      case State::path_or_authority:
        if (c == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --pointer_;
        }
        return Step::next;

      case State::relative:
        url_.scheme = base_->scheme;
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::relative_slash;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = std::string();
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          } else if (c != end_of_input) {
            url_.query.reset();
            shorten_path(url_);
            state_ = State::path;
            --pointer_;
          }
        }
        return Step::next;

      case State::relative_slash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state_ = State::authority;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state_ = State::path;
          --pointer_;
        }
        return Step::next;

      case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        return Step::next;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state_ = State::authority;
          --pointer_;
        }
        return Step::next;

      // Bytes are buffered until '@' or the end of the authority. At each '@' the buffer moves
      // into the credentials. A second '@' prepends "%40" so the earlier one stays part of them.
      // The first ':' ever seen switches from username to password, so later colons go into the
      // password.
      case State::authority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (const char ch : buffer_) {
            if (ch == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            percent_encode_append(password_token_seen_ ? url_.password : url_.username,
                                  std::string_view(&ch, 1), EncodeSet::userinfo);
          }
          buffer_.clear();
        } else if (is_end_of_authority(c)) {
          if (at_sign_seen_ && buffer_.empty()) return Step::fail;
          // Rewinds to the first byte after any credentials so the host state reparses that text.
          // For example, buffer "h:80" ending at '/' moves the pointer back 5 bytes, and the
          // loop's increment lands on 'h'.
          pointer_ -= static_cast<long>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        return Step::next;

      // inside_brackets_ keeps the colons of an IPv6 literal such as "[::1]" in the host instead
      // of starting the port. With an override, an empty host is left unchanged and parsing ends
      // when the record already has credentials or a port.
      case State::host:
      case State::hostname:
        if (override_ && url_.scheme == "file") {
          --pointer_;
          state_ = State::file_host;
        } else if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return Step::fail;
          // Parsing only the hostname cannot take a port, so a ':' here fails.
          if (override_ == State::hostname) return Step::fail;
          auto host = parse_host(buffer_, !special());
          if (!host) return Step::fail;
          url_.host = std::move(*host);
          buffer_.clear();
          state_ = State::port;
        } else if (is_end_of_authority(c)) {
          --pointer_;
          if (special() && buffer_.empty()) return Step::fail;
          if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
            return Step::done;
          }
          auto host = parse_host(buffer_, !special());
          if (!host) return Step::fail;
          url_.host = std::move(*host);
          buffer_.clear();
          state_ = State::path_start;
          if (override_) return Step::done;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        return Step::next;

      // The value is checked after every digit, so "99999" fails on its fifth digit rather than
      // overflowing. A port equal to the scheme's default, such as "080" for http, is stored as no
      // port. With an override, any non-digit ends the component, and an empty digit run leaves
      // the port unchanged.
      case State::port:
        if (is_ascii_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (is_end_of_authority(c) || override_) {
          if (!buffer_.empty()) {
            unsigned long port = 0;
            for (const char digit : buffer_) {
              port = port * 10 + static_cast<unsigned long>(digit - '0');
              if (port > 65535) return Step::fail;
            }
            if (default_port(url_.scheme) == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          if (override_) return Step::done;
          state_ = State::path_start;
          --pointer_;
        } else {
          return Step::fail;
        }
        return Step::next;

      // A file address always has a host, empty unless one is given. Relative to a file base, the
      // input path replaces the base's last segment. When the input starts with a drive letter,
      // such as "d:/x", it replaces the whole base path.
      case State::file:
        url_.scheme = "file";
        url_.host = std::string();
        if (c == '/' || c == '\\') {
          state_ = State::file_slash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = std::string();
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          } else if (c != end_of_input) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(rest_from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state_ = State::path;
            --pointer_;
          }
        } else {
          state_ = State::path;
          --pointer_;
        }
        return Step::next;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state_ = State::file_host;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state_ = State::path;
          --pointer_;
        }
        return Step::next;

      // Outside override mode, a two-character drive letter such as "c:" in host position stays in
      // buffer_ and becomes the first path segment. A host of "localhost" becomes the empty host.
      case State::file_host:
        if (c == end_of_input || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (!override_ && is_windows_drive_letter(buffer_)) {
            state_ = State::path;
          } else if (buffer_.empty()) {
            url_.host = std::string();
            if (override_) return Step::done;
            state_ = State::path_start;
          } else {
            auto host = parse_host(buffer_, !special());
            if (!host) return Step::fail;
            if (*host == "localhost") host->clear();
            url_.host = std::move(*host);
            if (override_) return Step::done;
            buffer_.clear();
            state_ = State::path_start;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return Step::next;

      // Special schemes consume one leading slash or backslash here. With an override and no host,
      // reaching end of input adds one empty segment, so the path serializes as "/".
      case State::path_start:
        if (special()) {
          state_ = State::path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!override_ && c == '?') {
          url_.query = std::string();
          state_ = State::query;
        } else if (!override_ && c == '#') {
          url_.fragment = std::string();
          state_ = State::fragment;
        } else if (c != end_of_input) {
          state_ = State::path;
          if (c != '/') --pointer_;
        } else if (override_ && !url_.host) {
          url_.path.emplace_back();
        }
        return Step::next;

      // Bytes are percent-encoded as they are buffered. A segment ends at a slash, at end of input
      // or, outside override mode, at '?' or '#'. ".." removes the previous segment and "." is
      // dropped; either one at the end leaves an empty last segment, so "/a/b/.." becomes "/a/".
      case State::path: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == end_of_input || slash || (!override_ && (c == '?' || c == '#'))) {
          if (is_double_dot_segment(buffer_)) {
            shorten_path(url_);
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot_segment(buffer_) && !slash) {
            url_.path.emplace_back();
          } else if (!is_single_dot_segment(buffer_)) {
            // A first segment of a file path that is a drive letter is normalized, "c|" to "c:".
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query = std::string();
            state_ = State::query;
          }
          if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          }
        } else {
          const char ch = static_cast<char>(c);
          percent_encode_append(buffer_, std::string_view(&ch, 1), EncodeSet::path);
        }
        return Step::next;
      }

      case State::opaque_path:
        if (c == '?') {
          url_.query = std::string();
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::fragment;
        } else if (c == ' ') {
          const auto next = remaining();
          *url_.opaque_path += next.starts_with('?') || next.starts_with('#') ? "%20" : " ";
        } else if (c != end_of_input) {
          const char ch = static_cast<char>(c);
          percent_encode_append(*url_.opaque_path, std::string_view(&ch, 1), EncodeSet::c0_control);
        }
        return Step::next;

      // The query is buffered raw and percent-encoded in one go when it ends, using a separate
      // encode set for special schemes. In override mode a '#' belongs to the query.
      case State::query:
        if ((!override_ && c == '#') || c == end_of_input) {
          if (!url_.query) url_.query = std::string();
          percent_encode_append(*url_.query, buffer_,
                                special() ? EncodeSet::special_query : EncodeSet::query);
          buffer_.clear();
          if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return Step::next;

      // The fragment is created here when an override started parsing in this state.
      case State::fragment:
        if (c != end_of_input) {
          if (!url_.fragment) url_.fragment = std::string();
          const char ch = static_cast<char>(c);
          percent_encode_append(*url_.fragment, std::string_view(&ch, 1), EncodeSet::fragment);
        }
        return Step::next;
    }
    return Step::fail;
  }

  std::string input_;
  const UrlRecord* base_;
  UrlRecord& url_;
  std::optional<State> override_;
  State state_ = State::scheme_start;
  // Can briefly be -1 or one step back so that the loop's increment delivers the byte a state
  // wants next.
  long pointer_ = 0;
  // A state that hands text on, such as file_host to path, leaves it in the buffer for the next
  // state to extend.
  std::string buffer_;
  // Once set, a later '@' in the authority is kept in the credentials as "%40".
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Set at the first ':' of the credentials; every later credential byte goes to the password.
  bool password_token_seen_ = false;
};

// Tab, LF and CR are removed anywhere in the input, not only at the ends.
std::string without_tabs_and_newlines(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> special{"ftp",   "file", "http",
                                                           "https", "ws",   "wss"};
  return std::find(special.begin(), special.end(), scheme) != special.end();
}

// Schemes without a default, file included, give nullopt, so no port is ever dropped for them.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Only bytes up to 0x20 are trimmed, and only at the two ends. On failure, the partly filled
// record is discarded.
Result<UrlRecord> parse(std::string_view input, const UrlRecord* base) {
  // Leading and trailing C0 controls and spaces are not part of an address.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  UrlRecord url;
  auto parsed = Parser(without_tabs_and_newlines(input), base, url, std::nullopt).run();
  if (!parsed) return fail(parsed.error());
  return url;
}

// Parses one component into an existing record from the matching state, with no base and no
// trimming. Fields the component does not reach keep their values, and a failure can leave the
// record partly updated.
Result<void> parse_into(std::string_view input, UrlRecord& url, StartState state) {
  return Parser(without_tabs_and_newlines(input), nullptr, url, to_state(state)).run();
}

// An opaque path is returned as stored. Otherwise each segment gets a leading '/', so ["a", ""]
// gives "/a/" and an empty list gives "".
std::string serialize_path(const UrlRecord& url) {
  if (url.opaque_path) return *url.opaque_path;
  std::string out;
  for (const auto& segment : url.path) {
    out += '/';
    out += segment;
  }
  return out;
}

}  // namespace framework::url
