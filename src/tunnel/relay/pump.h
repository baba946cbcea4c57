// Copying messages and raw bytes between the visitor and the site, one
// fixed chunk and one write in flight at a time, so that a slow reader
// slows the sender instead of filling memory. Included only by the relay's
// own sources.
#pragma once

#include <array>
#include <charconv>
#include <functional>
#include <memory>
#include <memory_resource>
#include <span>
#include <type_traits>
#include <utility>

#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "tunnel/relay/answer_parser.h"
#include "tunnel/relay/body.h"
#include "tunnel/relay/io.h"
#include "tunnel/relay/splice.h"

namespace tunnel {

// Header fields of one exchange live in per-connection arenas that are
// reset for each request: a dozen allocations and frees per request showed
// as a tenth of the relay's time on small bodies.
using Alloc = std::pmr::polymorphic_allocator<char>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body, Alloc>;
using ResponseParser = AnswerParser;

struct Chunk {
  std::unique_ptr<char[]> bytes{new char[kRelayBuffer]};
  char* data() { return bytes.get(); }
};

// What a copy carries bytes in: its own chunk, and pipes when the kernel
// can move them.
struct Carrier {
  Chunk& chunk;
  PipePool& pipes;
  Progress* progress = nullptr;  // watched for stalls
};

// Copies a body of `left` bytes as it comes, straight from the read buffer:
// parsing it would only copy it once more. The header goes with the first
// piece when still pending.
template <class In, class Out>
Task<PumpResult> passBody(In& in, boost::beast::flat_buffer& inBuf, std::uint64_t left, Out& out, Carrier& carrier,
                          const std::string& head, bool headPending, PumpResult r, BodyTap& tap) {
  namespace asio = boost::asio;
  while (left > 0) {
    if constexpr (std::is_same_v<In, Socket> && std::is_same_v<Out, Socket>) {
      if (inBuf.size() == 0 && !headPending && left >= kSpliceFrom && in.non_blocking() && out.non_blocking() &&
          maySplice()) {
        if (auto pipe = carrier.pipes.take()) {
          auto res =
              co_await spliceBody(in, out, left, *pipe, carrier.chunk.data(), kRelayBuffer, r, tap, carrier.progress);
          carrier.pipes.give(std::move(*pipe));
          if (res.ec == asio::error::eof) res.ec = boost::beast::http::error::partial_message;
          co_return res;
        }
      }
    }
    if (inBuf.size() == 0) {
      StallWatch watch(carrier.progress);
      auto [ec, n] = co_await in.async_read_some(inBuf.prepare(boost::beast::read_size(inBuf, kRelayBuffer)), tok);
      inBuf.commit(n);
      moved(carrier.progress, n);
      if (ec == asio::error::eof) ec = boost::beast::http::error::partial_message;
      if (ec) co_return PumpResult{Side::In, ec, r.sentAny, r.tookAny};
    }
    // The rest of a body too short to splice, when the sender has already
    // sent it, goes with the header in one write rather than after it.
    if (headPending && inBuf.size() < left && left - inBuf.size() < kSpliceFrom) {
      const auto rest = static_cast<std::size_t>(left - inBuf.size());
      moved(carrier.progress, readNow(in, inBuf, std::min(rest, boost::beast::read_size(inBuf, kRelayBuffer))));
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(inBuf.size(), left));
    std::array<asio::const_buffer, 2> bufs;
    std::size_t count = 0;
    if (headPending) bufs[count++] = asio::buffer(head);
    bufs[count++] = asio::buffer(inBuf.data().data(), n);
    std::size_t written = 0;
    const auto ec = co_await writeAll(out, std::span(bufs.data(), count), &written, carrier.progress);
    r.sentAny = r.sentAny || written > 0;
    if (ec) co_return PumpResult{Side::Out, ec, r.sentAny, r.tookAny};
    tap.passed(static_cast<const char*>(inBuf.data().data()), n);
    inBuf.consume(n);
    r.tookAny = true;
    left -= n;
    headPending = false;
  }
  co_return r;
}

// Parses the next piece of a body into `room` (kRelayBuffer bytes), reading
// as needed: at least a byte of it, unless the message ends first. `size`
// tells how much came.
template <class In, class Parser>
Task<boost::beast::error_code> readPiece(In& in, boost::beast::flat_buffer& inBuf, Parser& p, char* room,
                                         std::size_t& size, Progress* progress) {
  auto& body = p.get().body();
  body.data = room;
  body.size = kRelayBuffer;
  boost::beast::error_code ec;
  const auto enough = [&] { return p.is_done() || body.size < kRelayBuffer; };
  while (parseBuffered(inBuf, p, enough, ec)) {
    StallWatch watch(progress);
    const std::size_t before = inBuf.size();
    ec = co_await readMore(in, inBuf, p);
    moved(progress, inBuf.size() - before);
    if (ec) break;
  }
  size = kRelayBuffer - body.size;
  co_return ec;
}

// Copies one message from `in` to `out`: the header (parsed into `p` and
// rendered as `head`), then the body piece by piece. Each write gathers
// what is ready (header, chunk framing, data, last chunk) into one system
// call. `chunked` is the outgoing framing; `tap` sees the body as it
// passes. On success the whole message was copied, though `p` may not have
// seen its body.
template <class In, class Parser, class Out>
Task<PumpResult> pump(In& in, boost::beast::flat_buffer& inBuf, Parser& p, Out& out, Carrier carrier,
                      const std::string& head, bool chunked, BodyTap& tap) {
  Chunk& chunk = carrier.chunk;
  namespace asio = boost::asio;
  PumpResult r;
  bool headPending = true;
  // Each parse takes all the buffered body that fits in the chunk.
  p.eager(true);
  if (!p.is_done() && inBuf.size() == 0) {
    // No body bytes at hand: send the header now rather than with the
    // first piece, which a streaming site may send much later.
    std::size_t written = 0;
    const auto ec = co_await writeAll(out, asio::buffer(head), &written, carrier.progress);
    r.sentAny = written > 0;
    if (ec) co_return PumpResult{Side::Out, ec, r.sentAny, false};
    headPending = false;
  }
  // Right after the header the parser has taken none of the body.
  if (!p.is_done() && !chunked && !p.chunked() && p.content_length()) {
    co_return co_await passBody(in, inBuf, *p.content_length(), out, carrier, head, headPending, r, tap);
  }
  static constexpr std::string_view crlf = "\r\n", lastChunk = "0\r\n\r\n";
  for (;;) {
    std::size_t size = 0;
    if (!p.is_done()) {
      r.tookAny = true;
      if (const auto ec = co_await readPiece(in, inBuf, p, chunk.data(), size, carrier.progress)) {
        co_return PumpResult{Side::In, ec, r.sentAny, true};
      }
    }
    const bool done = p.is_done();
    if (size == 0 && !done && !headPending) continue;
    char sizeLine[24];
    std::array<asio::const_buffer, 5> bufs;
    std::size_t count = 0;
    if (headPending) bufs[count++] = asio::buffer(head);
    if (size > 0) {
      if (chunked) {
        const auto to = std::to_chars(sizeLine, sizeLine + sizeof sizeLine - 2, size, 16);
        to.ptr[0] = '\r';
        to.ptr[1] = '\n';
        bufs[count++] = asio::buffer(sizeLine, static_cast<std::size_t>(to.ptr + 2 - sizeLine));
      }
      bufs[count++] = asio::buffer(chunk.data(), size);
      if (chunked) bufs[count++] = asio::buffer(crlf);
    }
    if (done && chunked) bufs[count++] = asio::buffer(lastChunk);
    if (count > 0) {
      std::size_t written = 0;
      const auto ec = co_await writeAll(out, std::span(bufs.data(), count), &written, carrier.progress);
      r.sentAny = r.sentAny || written > 0;
      if (ec) co_return PumpResult{Side::Out, ec, r.sentAny, true};
    }
    if (size > 0) tap.passed(chunk.data(), size);
    headPending = false;
    if (done) co_return r;
  }
}

// Where raw bytes after a protocol switch pass through on their way: one
// for the I/O thread, used only between two waits, so that an upgraded
// connection that is quiet, as most are, holds no buffer of its own.
inline char* passingRoom() {
  thread_local const std::unique_ptr<char[]> room(new char[kRelayBuffer]);
  return room.get();
}

// Reads what `from` has at hand into `room`, waiting until it has some.
// A TLS stream is read into a small buffer of the copy's own, since its
// records may hold more than the socket shows.
template <class From>
Task<std::pair<boost::beast::error_code, std::size_t>> readRaw(From& from, char*& room,
                                                               std::unique_ptr<char[]>& own) {
  namespace asio = boost::asio;
  boost::beast::error_code ec;
  if constexpr (std::is_same_v<From, Socket>) {
    for (;;) {
      auto [werr] = co_await from.async_wait(Socket::wait_read, tok);
      if (werr) co_return std::pair(werr, std::size_t{0});
      room = passingRoom();
      const std::size_t n = from.read_some(asio::buffer(room, kRelayBuffer), ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) co_return std::pair(ec, n);
    }
  } else {
    constexpr std::size_t kRecord = 16 * 1024;
    if (!own) own.reset(new char[kRecord]);
    room = own.get();
    auto [rerr, n] = co_await from.async_read_some(asio::buffer(room, kRecord), tok);
    co_return std::pair(rerr, n);
  }
}

// Copies raw bytes one way after a protocol switch; the end of one side
// becomes a half-close of the other, any failure closes both. A quiet
// connection is no stall; a peer that doesn't take what comes is.
template <class From, class To>
Task<void> splice(From& from, To& to, std::function<void()> closeBoth, Progress* progress) {
  namespace asio = boost::asio;
  std::unique_ptr<char[]> own;
  for (;;) {
    char* room = nullptr;
    auto [ec, n] = co_await readRaw(from, room, own);
    if (n > 0) {
      boost::beast::error_code werr;
      const std::size_t sent = sendNow(to, asio::buffer(room, n), werr);
      moved(progress, sent);
      if (werr) break;
      if (sent < n) {
        // The shared room is another copy's once this one waits.
        const std::string rest(room + sent, n - sent);
        if (co_await writeAll(to, asio::buffer(rest), nullptr, progress)) break;
      }
    }
    if (ec == asio::error::eof) {
      boost::beast::error_code ignored;
      boost::beast::get_lowest_layer(to).shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      co_return;
    }
    if (ec) break;
  }
  closeBoth();
}

}  // namespace tunnel
