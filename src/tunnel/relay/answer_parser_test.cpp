#include "tunnel/relay/answer_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tunnel/relay/headers.h"

namespace tunnel {
namespace {

namespace http = boost::beast::http;

// Feeds a whole header and returns the parser's error.
boost::beast::error_code parse(AnswerParser& p, std::string_view header) {
  boost::beast::error_code ec;
  p.put(boost::asio::buffer(header.data(), header.size()), ec);
  return ec;
}

TEST(AnswerParser, KeepsFieldsInOrderAsTheirLines) {
  AnswerParser p;
  ASSERT_FALSE(parse(p,
                     "HTTP/1.1 404 Not  Found\r\nSet-Cookie: a=1\r\nx-odd:   spaced \t\r\nSet-Cookie: b=2\r\n"
                     "Content-Length: 0\r\n\r\n"));
  ASSERT_TRUE(p.is_done());
  const SiteAnswer& a = p.get();
  EXPECT_EQ(a.result_int(), 404);
  EXPECT_EQ(a.version(), 11u);
  EXPECT_EQ(a.reason(), "Not  Found");
  std::vector<std::string> seen;
  for (const auto& f : a) seen.push_back(std::string(f.name_string()) + "=" + std::string(f.value()));
  EXPECT_EQ(seen, (std::vector<std::string>{"Set-Cookie=a=1", "x-odd=spaced", "Set-Cookie=b=2", "Content-Length=0"}));
  EXPECT_EQ(a.begin()->name(), http::field::set_cookie);
  EXPECT_EQ(a.fieldLines(), "Set-Cookie: a=1\r\nx-odd: spaced\r\nSet-Cookie: b=2\r\nContent-Length: 0\r\n");

  std::string received;
  renderAsReceived(received, a);
  EXPECT_EQ(received, "HTTP/1.1 404 Not  Found\r\n" + std::string(a.fieldLines()) + "\r\n");
}

// What an answer leaves for the next is only room: none of its fields.
TEST(AnswerParser, TheNextAnswerStartsEmptyOnTheRoomOfTheLast) {
  AnswerParser first;
  ASSERT_FALSE(parse(first, "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"));
  AnswerParser next(first.release());
  ASSERT_FALSE(parse(next, "HTTP/1.0 200 OK\r\nServer: s\r\n\r\n"));
  EXPECT_EQ(next.get().result_int(), 200);
  EXPECT_EQ(next.get().version(), 10u);
  EXPECT_EQ(next.get().fieldLines(), "Server: s\r\n");
  EXPECT_EQ(std::distance(next.get().begin(), next.get().end()), 1);
}

// As Beast's own field sets: a name or value of 64 KiB or more is refused.
TEST(AnswerParser, RefusesAFieldTooLongForBeast) {
  AnswerParser p;
  p.header_limit(1 << 20);
  EXPECT_EQ(parse(p, "HTTP/1.1 200 OK\r\nX-Big: " + std::string(70'000, 'v') + "\r\n\r\n"), http::error::header_limit);
  AnswerParser fine;
  fine.header_limit(1 << 20);
  EXPECT_FALSE(parse(fine, "HTTP/1.1 200 OK\r\nX-Big: " + std::string(60'000, 'v') + "\r\n\r\n"));
}

// The body goes where the caller points, as with Beast's buffer_body, and
// a full buffer stops the parse until the caller gives another.
TEST(AnswerParser, PutsTheBodyInTheCallersBuffer) {
  AnswerParser p;
  ASSERT_FALSE(parse(p, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"));
  p.eager(true);
  char room[4];
  auto& body = p.get().body();
  body.data = room;
  body.size = sizeof room;
  boost::beast::error_code ec;
  const std::string_view chunked = "6\r\nabcdef\r\n0\r\n\r\n";
  const std::size_t used = p.put(boost::asio::buffer(chunked.data(), chunked.size()), ec);
  EXPECT_EQ(ec, http::error::need_buffer);
  EXPECT_EQ(used, 7u);
  EXPECT_EQ(std::string_view(room, sizeof room), "abcd");
  body.data = room;
  body.size = sizeof room;
  const std::string_view rest = chunked.substr(used);
  EXPECT_EQ(p.put(boost::asio::buffer(rest.data(), rest.size()), ec), rest.size());
  EXPECT_FALSE(ec);
  EXPECT_TRUE(p.is_done());
  EXPECT_EQ(std::string_view(room, sizeof room - body.size), "ef");
}

// A chunked body's trailers are not the answer's fields: the relay sends
// none of them on, and its fields stay as the header left them.
TEST(AnswerParser, TrailersLeaveTheFieldsAsTheHeaderLeftThem) {
  AnswerParser p;
  p.header_limit(1 << 20);
  p.eager(true);
  std::string answer = "HTTP/1.1 200 OK\r\nA: 1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n";
  // Enough to move the fields' text, were trailers added to it.
  for (int i = 0; i < 50; ++i) answer += "X-Trailer-" + std::to_string(i) + ": " + std::string(100, 't') + "\r\n";
  answer += "\r\n";
  char room[8];
  auto& body = p.get().body();
  body.data = room;
  body.size = sizeof room;
  ASSERT_FALSE(parse(p, answer));
  ASSERT_TRUE(p.is_done());
  EXPECT_EQ(p.get().fieldLines(), "A: 1\r\nTransfer-Encoding: chunked\r\n");
  std::vector<std::string> seen;
  for (const auto& f : p.get()) seen.push_back(std::string(f.line()));
  EXPECT_EQ(seen, (std::vector<std::string>{"A: 1\r\n", "Transfer-Encoding: chunked\r\n"}));
}

}  // namespace
}  // namespace tunnel
