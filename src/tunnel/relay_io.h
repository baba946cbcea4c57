// Reading and writing on the relay's hot path. Included only by
// relay_session.cpp.
//
// Plain sockets are non-blocking and written to at once: a write that fits
// the socket's buffer then costs one system call instead of a trip through
// the I/O queue. Messages are parsed straight from the connection's buffer,
// and the socket is read only when the parser needs more: Beast's composed
// read operations post every completion through the queue, even when the
// bytes were already at hand.
#pragma once

#include <type_traits>

#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "tunnel/relay_shared.h"

namespace tunnel {

// Writes what fits without waiting and returns how much that was: nothing
// unless `s` is a plain non-blocking socket.
template <class Stream, class Buffers>
std::size_t sendNow(Stream& s, const Buffers& bufs, boost::beast::error_code& ec) {
  if constexpr (std::is_same_v<Stream, Socket>) {
    if (s.non_blocking()) {
      const std::size_t n = s.write_some(bufs, ec);
      if (ec == boost::asio::error::would_block) ec = {};
      return n;
    }
  }
  return 0;
}

// Writes all of `bufs`, waiting only for what doesn't fit at once.
template <class Stream, class Buffers>
Task<boost::beast::error_code> writeAll(Stream& s, const Buffers& bufs) {
  boost::beast::error_code ec;
  const std::size_t sent = sendNow(s, bufs, ec);
  if (ec || sent == boost::asio::buffer_size(bufs)) co_return ec;
  boost::beast::buffers_suffix<Buffers> rest(bufs);
  rest.consume(sent);
  auto [werr, n] = co_await boost::asio::async_write(s, rest, tok);
  co_return werr;
}

// Feeds the buffered bytes to `p` until `enough` holds or the bytes run out.
// Returns true when more must be read; `ec` carries a parse failure.
template <bool isRequest, class Enough>
bool parseBuffered(boost::beast::flat_buffer& buf, boost::beast::http::basic_parser<isRequest>& p, Enough enough,
                   boost::beast::error_code& ec) {
  namespace http = boost::beast::http;
  while (buf.size() > 0) {
    const std::size_t used = p.put(buf.data(), ec);
    buf.consume(used);
    if (ec == http::error::need_buffer) {  // the body buffer is full
      ec = {};
      return false;
    }
    const bool wantsMore = ec == http::error::need_more;
    if (wantsMore) ec = {};
    if (ec || enough()) return false;
    if (wantsMore || used == 0) return true;
  }
  return !enough();
}

// Reads once more into `buf`. The end of the stream reaches the parser as
// such: it completes a message that ends by closing, and is an error
// anywhere else.
template <class Stream, bool isRequest>
Task<boost::beast::error_code> readMore(Stream& s, boost::beast::flat_buffer& buf,
                                        boost::beast::http::basic_parser<isRequest>& p) {
  auto [ec, n] = co_await s.async_read_some(buf.prepare(boost::beast::read_size(buf, kRelayBuffer)), tok);
  buf.commit(n);
  if (ec == boost::asio::error::eof && n == 0) {
    if (!p.got_some()) co_return boost::beast::http::error::end_of_stream;
    ec = {};
    p.put_eof(ec);
  }
  co_return ec;
}

// Reads until `p` holds a whole header.
template <class Stream, bool isRequest>
Task<boost::beast::error_code> readHeader(Stream& s, boost::beast::flat_buffer& buf,
                                          boost::beast::http::basic_parser<isRequest>& p) {
  boost::beast::error_code ec;
  while (parseBuffered(buf, p, [&] { return p.is_header_done(); }, ec)) {
    if (ec = co_await readMore(s, buf, p); ec) co_return ec;
  }
  if (!ec && !p.is_header_done()) ec = boost::beast::http::error::partial_message;
  co_return ec;
}

}  // namespace tunnel
