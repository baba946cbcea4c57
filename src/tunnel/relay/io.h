// Reading and writing on the relay's hot path. Included only by the relay's
// own sources.
//
// Plain sockets are non-blocking and written to at once: a write that fits
// the socket's buffer then costs one system call instead of a trip through
// the I/O queue. Messages are parsed straight from the connection's buffer,
// and the socket is read only when the parser needs more: Beast's composed
// read operations post every completion through the queue, even when the
// bytes were already at hand.
#pragma once

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "tunnel/relay/body.h"
#include "tunnel/relay/shared.h"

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

// Adds to `buf` up to `most` bytes that `s` already holds, without waiting:
// nothing unless `s` is a plain non-blocking socket. A failure is left for
// the next read to meet.
template <class Stream>
std::size_t readNow(Stream& s, boost::beast::flat_buffer& buf, std::size_t most) {
  if constexpr (std::is_same_v<Stream, Socket>) {
    if (s.non_blocking()) {
      boost::beast::error_code ec;
      const std::size_t n = s.read_some(buf.prepare(most), ec);
      buf.commit(n);
      return n;
    }
  }
  return 0;
}

// Writes all of `bufs`, waiting only for what doesn't fit at once. With
// `written`, adds how many bytes the peer's side accepted, also on failure.
// With `progress`, the waits are watched for stalls and every byte counts.
template <class Stream, class Buffers>
Task<boost::beast::error_code> writeAll(Stream& s, const Buffers& bufs, std::size_t* written = nullptr,
                                        Progress* progress = nullptr) {
  boost::beast::error_code ec;
  std::size_t sent = sendNow(s, bufs, ec);
  const std::size_t total = boost::asio::buffer_size(bufs);
  if (ec || sent == total) {
    if (written) *written += sent;
    moved(progress, sent);
    co_return ec;
  }
  boost::beast::buffers_suffix<Buffers> rest(bufs);
  rest.consume(sent);
  if constexpr (std::is_same_v<Stream, Socket>) {
    if (s.non_blocking()) {
      // Waiting for room and writing what fits, rather than one long write,
      // shows each byte's progress to the sweep: a slow reader is not a
      // stalled one.
      moved(progress, sent);
      while (sent < total) {
        StallWatch watch(progress);
        auto [werr] = co_await s.async_wait(Socket::wait_write, tok);
        if (werr) {
          ec = werr;
          break;
        }
        const std::size_t n = s.write_some(rest, ec);
        if (ec == boost::asio::error::would_block) ec = {};
        if (ec) break;
        rest.consume(n);
        sent += n;
        moved(progress, n);
      }
      if (written) *written += sent;
      co_return ec;
    }
  }
  StallWatch watch(progress);
  auto [werr, n] = co_await boost::asio::async_write(s, rest, tok);
  if (written) *written += sent + n;
  moved(progress, sent + n);
  co_return werr;
}

// The longest line the relay waits for past a header (a chunk's size line
// with its extensions), and the most it holds unparsed (trailers, a site's
// header).
inline constexpr std::size_t kLineLimit = 64 * 1024;
inline constexpr std::size_t kHeaderLimit = 1 << 20;
// A visitor's header: parsed, a megabyte of tiny fields held ten times its
// size for as long as the request lasts. Servers commonly take 8 to 32 KiB.
inline constexpr std::size_t kRequestHeaderLimit = 64 * 1024;

// Whether the unparsed bytes of a body the parser still waits on are past
// those bounds: without them a peer could send one endless line.
inline bool pendingTooLong(const boost::beast::flat_buffer& buf) {
  const std::size_t n = buf.size();
  if (n > kHeaderLimit) return true;
  if (n <= kLineLimit) return false;
  const char* end = static_cast<const char*>(buf.data().data()) + n;
  return std::memchr(end - kLineLimit - 1, '\n', kLineLimit + 1) == nullptr;
}

// Beast refuses a field of 64 KiB or more by throwing; to the relay it is
// a header over its limit like any other.
template <bool isRequest>
std::size_t putSafely(boost::beast::http::basic_parser<isRequest>& p, boost::asio::const_buffer bytes,
                      boost::beast::error_code& ec) {
  try {
    return p.put(bytes, ec);
  } catch (const std::length_error&) {
    ec = boost::beast::http::error::header_limit;
    return 0;
  }
}

// Feeds the buffered bytes to `p` until `enough` holds or the bytes run out.
// Returns true when more must be read; `ec` carries a parse failure.
template <bool isRequest, class Enough>
bool parseBuffered(boost::beast::flat_buffer& buf, boost::beast::http::basic_parser<isRequest>& p, Enough enough,
                   boost::beast::error_code& ec) {
  namespace http = boost::beast::http;
  while (buf.size() > 0) {
    const std::size_t used = putSafely(p, buf.data(), ec);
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
                                        boost::beast::http::basic_parser<isRequest>& p,
                                        std::size_t most = kRelayBuffer) {
  // Beast bounds the header itself.
  if (p.is_header_done() && pendingTooLong(buf)) co_return boost::beast::http::error::buffer_overflow;
  auto [ec, n] = co_await s.async_read_some(buf.prepare(boost::beast::read_size(buf, most)), tok);
  buf.commit(n);
  if (ec == boost::asio::error::eof && n == 0) {
    if (!p.got_some()) co_return boost::beast::http::error::end_of_stream;
    ec = {};
    p.put_eof(ec);
  }
  co_return ec;
}

// Reads until `p` holds a whole header of at most `limit` bytes. Beast's
// own limit bounds only the bytes of one parse, and it takes fields as they
// come: a header in many pieces would pass it whatever its size.
template <class Stream, bool isRequest>
Task<boost::beast::error_code> readHeader(Stream& s, boost::beast::flat_buffer& buf,
                                          boost::beast::http::basic_parser<isRequest>& p, std::size_t limit,
                                          std::size_t readMost = kRelayBuffer) {
  namespace http = boost::beast::http;
  p.header_limit(static_cast<std::uint32_t>(limit));
  boost::beast::error_code ec;
  std::size_t taken = 0;
  for (;;) {
    const std::size_t before = buf.size();
    const bool more = parseBuffered(buf, p, [&] { return p.is_header_done(); }, ec);
    taken += before - buf.size();
    if (ec) break;
    if (taken > limit || (!p.is_header_done() && taken + buf.size() >= limit)) {
      ec = http::error::header_limit;
      break;
    }
    if (!more) break;
    if (ec = co_await readMore(s, buf, p, readMost); ec) break;
  }
  if (!ec && !p.is_header_done()) ec = http::error::partial_message;
  co_return ec;
}

}  // namespace tunnel
