/*
 * Integration tests for framework::http::Client over a local test server. They check that the
 * reported head is the final one after redirects, that at most ten redirects are followed, and
 * that bad addresses fail before any request goes out. They also check that abandoning a response
 * partway through its body leaves the client usable, and that destroying the Transport ends
 * running transfers with a body error.
 */
#include <gtest/gtest.h>

#include <future>

#include "framework/http.hpp"
#include "http_test_server.hpp"
#include "run_task.hpp"

namespace {

using framework::http::Client;
using framework::http::Header;
using framework::http::ResponseHead;
using testing_support::TestResponse;
using namespace std::chrono_literals;

struct Fetched {
  ResponseHead head;
  std::string body;
};

// Reads pieces until an empty one, which marks the end of the body. Any failure in send or read is
// returned with its own text.
asio::awaitable<framework::Result<Fetched>> fetch(Client& client, std::string url) {
  framework::http::Request request;
  request.url = std::move(url);
  auto response = co_await client.send(std::move(request));
  if (!response) co_return framework::fail(response.error());
  Fetched fetched{response->head(), {}};
  for (;;) {
    auto piece = co_await response->read();
    if (!piece) co_return framework::fail(piece.error());
    if (piece->empty()) co_return fetched;
    fetched.body += *piece;
  }
}

TestResponse body(std::string text) {
  TestResponse response;
  response.chunks = {std::move(text)};
  return response;
}

TestResponse redirect_to(std::string location) {
  TestResponse response;
  response.status = 302;
  response.extra_headers = {"Location: " + location};
  response.chunks = {"moved"};
  return response;
}

class HttpClientTest : public testing::Test {
 protected:
  framework::Result<Fetched> get(const std::string& url) {
    return testing_support::run_on(runtime_, fetch(client_, url));
  }

  testing_support::HttpTestServer server_;
  framework::Runtime runtime_{2};
  framework::http::Transport transport_;
  Client client_{transport_};
};

TEST_F(HttpClientTest, ReportsTheHeadOfTheFinalResponse) {
  TestResponse target;
  target.status = 203;
  // Both repeated headers must survive, in their original order.
  target.extra_headers = {"X-Test: one", "X-Test: two"};
  target.chunks = {"bo", "dy"};
  server_.route("/start", redirect_to("/final"));
  server_.route("/final", target);
  TestResponse chunked;
  chunked.framing = TestResponse::Framing::chunked;
  chunked.chunks = {"abc"};
  server_.route("/chunked", chunked);

  const auto fetched = get(server_.url("/start"));
  ASSERT_TRUE(fetched.has_value()) << fetched.error();
  EXPECT_EQ(fetched->body, "body");
  EXPECT_EQ(fetched->head.url, server_.url("/final"));
  EXPECT_EQ(fetched->head.status, 203);
  EXPECT_EQ(fetched->head.status_text, "Test");
  // 4 is the length of "bo" + "dy", the final response's two chunks, not of the redirect's
  // "moved".
  EXPECT_EQ(fetched->head.content_length, 4u);
  std::vector<std::string> tests;
  for (const Header& header : fetched->head.headers)
    if (header.name == "X-Test") tests.push_back(header.value);
  EXPECT_EQ(tests, (std::vector<std::string>{"one", "two"}));

  const auto unsized = get(server_.url("/chunked"));
  ASSERT_TRUE(unsized.has_value()) << unsized.error();
  EXPECT_EQ(unsized->body, "abc");
  // A chunked body declares no length, so content_length is empty rather than zero.
  EXPECT_EQ(unsized->head.content_length, std::nullopt);
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndNoMore) {
  server_.route("/chain/0", body("end"));
  // Each /chain/n redirects to /chain/n-1. So /chain/10 takes ten redirects and eleven requests,
  // while /chain/11 needs one redirect too many.
  for (int n = 1; n <= 11; ++n)
    server_.route("/chain/" + std::to_string(n), redirect_to("/chain/" + std::to_string(n - 1)));
  server_.route("/elsewhere", redirect_to("ftp://127.0.0.1/file"));

  const auto ten = get(server_.url("/chain/10"));
  ASSERT_TRUE(ten.has_value()) << ten.error();
  EXPECT_EQ(ten->body, "end");
  // Counted before the failing cases run, so only the eleven requests of the /chain/10 fetch are
  // in the log.
  EXPECT_EQ(server_.request_heads().size(), 11u);

  for (const std::string path : {"/chain/11", "/elsewhere"}) {
    // Too many redirects and a redirect to a scheme the client does not fetch both end with the
    // same text, which names the requested address.
    EXPECT_EQ(get(server_.url(path)),
              framework::fail("error following redirect for url (" + server_.url(path) + ")"));
  }
}

TEST_F(HttpClientTest, RefusesAddressesBeforeSendingAnything) {
  // Built with std::string(1, '\0') so that the NUL byte survives the concatenation.
  const std::string with_nul = server_.url("/a") + std::string(1, '\0') + "b";
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {"not an address", "builder error"},
      {with_nul, "builder error"},
      {"ftp://127.0.0.1/x.bin", "builder error for url (ftp://127.0.0.1/x.bin)"},
      {"file:///etc/hostname", "builder error for url (file:///etc/hostname)"},
      {"http:///x.bin", "builder error for url (http:///x.bin)"},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.url), framework::fail(c.error)) << c.url;
  // None of the rejected addresses produced a request at the server.
  EXPECT_TRUE(server_.request_heads().empty());
}

// A response given up halfway must let go of its connection and leave the client usable.
TEST_F(HttpClientTest, AnAbandonedResponseLeavesTheClientUsable) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TestResponse held;
  held.chunks = {"start", "never read"};
  // The hook waits on `release`, which keeps the held response unfinished until the end of the
  // test.
  held.before_chunk = [released](std::size_t) { released.wait(); };
  server_.route("/held", held);
  server_.route("/after", body("fine"));

  auto first_piece = [&]() -> asio::awaitable<framework::Result<std::string>> {
    framework::http::Request request;
    request.url = server_.url("/held");
    auto response = co_await client_.send(std::move(request));
    if (!response) co_return framework::fail(response.error());
    auto piece = co_await response->read();
    if (!piece) co_return framework::fail(piece.error());
    co_return std::string(*piece);
  };
  // first_piece returns after one read and drops its response, giving up the connection with the
  // body still unread.
  EXPECT_EQ(testing_support::run_on(runtime_, first_piece()), "start");
  // This fetch must succeed while /held is still stalled on the server.
  const auto after = get(server_.url("/after"));
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_EQ(after->body, "fine");
  // Releases the server's waiting hook before the fixture tears down.
  release.set_value();
}

// Reads `url` to its end, announcing the head once it has arrived.
asio::awaitable<framework::Result<std::string>> fetch_announcing_head(Client* client,
                                                                      std::string url,
                                                                      std::promise<void>* head) {
  framework::http::Request request;
  request.url = std::move(url);
  auto response = co_await client->send(std::move(request));
  if (!response) co_return framework::fail(response.error());
  // Signalled only after send has returned a head, so the waiting test knows the transfer has
  // reached its body.
  head->set_value();
  std::string body;
  for (;;) {
    auto piece = co_await response->read();
    if (!piece) co_return framework::fail(piece.error());
    if (piece->empty()) co_return body;
    body += *piece;
  }
}

TEST(HttpTransport, DestroyingTheTransportEndsRunningTransfersWithAnError) {
  testing_support::HttpTestServer server;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TestResponse held;
  held.chunks = {"start", "never"};
  held.before_chunk = [released](std::size_t) { released.wait(); };
  server.route("/held", held);

  framework::Runtime runtime(1);
  std::promise<framework::Result<std::string>> done;
  std::promise<void> head;
  {
    framework::http::Transport transport;
    Client client(transport);
    runtime.spawn(testing_support::deliver(
        fetch_announcing_head(&client, server.url("/held"), &head), &done));
    ASSERT_EQ(head.get_future().wait_for(30s), std::future_status::ready);
  }
  auto result = done.get_future();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  // The running fetch ends with a body error for its address instead of hanging.
  EXPECT_EQ(result.get(), framework::fail("request or response body error for url (" +
                                          server.url("/held") + ")"));
  release.set_value();
}

}  // namespace
