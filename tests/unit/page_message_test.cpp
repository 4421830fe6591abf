// The wire format between the bridge's private world and native code.
#include "bridge/page_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using framework::detail::PageMessageKind;

// A message is line-separated: kind, key and URL, and for a call a fourth field holding the JSON
// body. Only the first line feeds split fields, so the page's JSON cannot change kind, key or URL.
TEST(PageMessage, SplitsTheFieldsThePageCannotChoose) {
  auto call = framework::detail::split_page_message(
      "call\nk3y\nhttps://example.com/a?b\n{\"cmd\":\"x\",\"payload\":{\"url\":\"tindra://"
      "localhost/\"}}");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->kind, PageMessageKind::call);
  EXPECT_EQ(call->key, "k3y");
  EXPECT_EQ(call->url, "https://example.com/a?b");
  // The page's JSON may hold anything, line feeds included; it never reaches the fields above.
  EXPECT_EQ(call->body, R"({"cmd":"x","payload":{"url":"tindra://localhost/"}})");

  // A pull carries three fields and no body.
  auto pull = framework::detail::split_page_message("pull\nk3y\ntindra://localhost/index.html");
  ASSERT_TRUE(pull);
  EXPECT_EQ(pull->kind, PageMessageKind::pull);
  EXPECT_EQ(pull->url, "tindra://localhost/index.html");

  // Refused are: too few fields, an unknown kind, and a pull with a fourth field.
  for (const char* bad : {"", "call", "call\nkey", "nope\nk\nu\n{}", "pull\nk\nu\nextra"})
    EXPECT_FALSE(framework::detail::split_page_message(bad)) << bad;
}

TEST(PageMessage, ReadsTheCallBody) {
  auto call = framework::detail::parse_call_body(
      R"({"cmd":"plugin:fs|write_file","payload":null,"headers":{"path":"/tmp/x"},"bytes":true})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "plugin:fs|write_file");
  EXPECT_TRUE(call->payload.is_null());
  EXPECT_EQ(call->headers["path"], "/tmp/x");
  EXPECT_TRUE(call->bytes_payload);

  // The body must be a JSON object with a string cmd: an empty input, an array, an object without
  // cmd, a numeric cmd, unterminated JSON and null are all refused.
  for (const char* bad : {"", "[]", "{}", R"({"cmd":5})", R"({"cmd":"x")", "null"})
    EXPECT_FALSE(framework::detail::parse_call_body(bad)) << bad;

  // 100000 unclosed brackets must give a depth error rather than exhausting the stack in the
  // parser.
  std::string deep(100000, '[');
  deep = R"({"cmd":"x","payload":)" + deep;
  auto refused = framework::detail::parse_call_body(deep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the call's arguments are nested too deeply");
}

// JSON.stringify writes a lone surrogate as an escape, which a strict JSON reader refuses; a
// page's call must still be answered, so such an escape stands for U+FFFD.
TEST(PageMessage, ReplacesLoneSurrogateEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The cases cover a lone high surrogate, a lone low one and a valid pair that stays. A high
  // surrogate before a valid pair is replaced on its own. Escaped backslashes and quotes are
  // skipped correctly, and a lone surrogate in an object key is replaced too.
  const Case cases[] = {
      {R"(["a\ud800b"])", R"(["a\ufffdb"])"},
      {R"(["\udc00"])", R"(["\ufffd"])"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},  // a pair stays
      {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {R"(["\\ud800"])", R"(["\\ud800"])"},  // an escaped backslash, not an escape
      {R"(["\"\ud800"])", R"(["\"\ufffd"])"},
      {R"({"\ud800":1})", R"({"\ufffd":1})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(framework::detail::replace_lone_surrogate_escapes(c.in), c.out) << c.in;

  auto call = framework::detail::parse_call_body(R"({"cmd":"x","payload":{"name":"a\udfff"}})");
  ASSERT_TRUE(call) << call.error();
  // After parsing, the replacement escape becomes U+FFFD in UTF-8, the bytes EF BF BD.
  EXPECT_EQ(call->payload["name"], "a\xef\xbf\xbd");
}

// A binary call starts with a 4-byte little-endian header length (12 here, so the first byte is
// the length and the rest are zero). The header text follows, and every remaining byte is the raw
// payload, zeros and 255 included.
TEST(PageMessage, SplitsABinaryCall) {
  const std::string header = "call\nk\nu\n{}";
  std::vector<std::uint8_t> body = {static_cast<std::uint8_t>(header.size()), 0, 0, 0};
  body.insert(body.end(), header.begin(), header.end());
  body.insert(body.end(), {0, 255, 7});
  auto call = framework::detail::split_binary_call(body);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->header, header);
  EXPECT_EQ(std::vector<std::uint8_t>(call->bytes.begin(), call->bytes.end()),
            (std::vector<std::uint8_t>{0, 255, 7}));

  // A length of 200 claims more header than the body holds, so the split is refused.
  body[0] = 200;  // longer than what follows
  EXPECT_FALSE(framework::detail::split_binary_call(body));
  // Two bytes cannot even hold the 4-byte length.
  EXPECT_FALSE(framework::detail::split_binary_call(std::vector<std::uint8_t>{1, 0}));
  // The largest possible length must be refused, not wrap around when added to the offset.
  const std::vector<std::uint8_t> huge = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(framework::detail::split_binary_call(huge));
}

// The origin is scheme, host and any port. User info, path, query and fragment are dropped, and
// file, about and data addresses have no origin.
TEST(PageMessage, OriginOfAnAddress) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"https://example.com/a?b#c", "https://example.com"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
      {"tindra://localhost/index.html", "tindra://localhost"},
      {"https://user:pw@example.com/", "https://example.com"},
      {"https://example.com", "https://example.com"},
      {"file:///etc/passwd", std::nullopt},
      {"about:blank", std::nullopt},
      {"data:text/html,x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(framework::detail::origin_of(c.url), c.origin) << c.url;
}

}  // namespace
