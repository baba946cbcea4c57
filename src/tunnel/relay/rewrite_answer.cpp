// The answers of a site that names itself: its addresses in some fields
// and, for text, in the body become the public link's as they pass.
#include <algorithm>

#include "tunnel/relay/io.h"
#include "tunnel/relay/session.h"
#include "tunnel/rewrite/address_rewriter.h"
#include "tunnel/rewrite/body_decoder.h"
#include "tunnel/rewrite/cookies.h"

namespace tunnel {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// How much decoded text is rewritten and sent at a time: a small body that
// unpacks to gigabytes goes out in pieces of this size, never held whole.
constexpr std::size_t kDecodedPiece = 64 * 1024;

const beast::error_code kDamaged = http::error::partial_message;

}  // namespace

Session::AnswerRewrite Session::planRewrite(const SiteAnswer& res, bool bodyless) const {
  AnswerRewrite r;
  std::string_view type, encoding, etag;
  int types = 0, encodings = 0;
  std::size_t index = 0, encodingAt = 0, etagAt = 0;
  for (const auto& f : res) {
    const std::size_t i = index++;
    switch (f.name()) {
      case http::field::set_cookie:
        if (auto v = withoutLocalDomain(f.value(), rewrite_->hosts)) r.fields.push_back({i, std::move(*v)});
        break;
      case http::field::unknown:
        if (!beast::iequals(f.name_string(), "Refresh")) break;
        [[fallthrough]];
      case http::field::content_location:
      case http::field::link:
      case http::field::access_control_allow_origin:
        if (auto v = rewriteAll(rewrite_, f.value()); v != f.value()) r.fields.push_back({i, std::move(v)});
        break;
      case http::field::content_type:
        type = f.value();
        ++types;
        break;
      case http::field::content_encoding:
        encoding = f.value();
        encodingAt = i;
        ++encodings;
        break;
      case http::field::etag:
        etag = f.value();
        etagAt = i;
        break;
      default: break;
    }
  }
  // A range is a part of the site's bytes: rewritten, it would fit no other.
  if (bodyless || res.result_int() == 206 || types != 1 || encodings > 1 || !rewritableType(type)) return r;
  r.coding = codingOf(encoding);
  if (r.coding == Coding::Unknown) return r;
  r.body = true;
  if (r.coding != Coding::Identity) r.fields.push_back({encodingAt, std::nullopt});
  // The body may differ from the site's: its tag can no longer promise the
  // same bytes.
  if (!etag.empty() && !etag.starts_with("W/")) r.fields.push_back({etagAt, "W/" + std::string(etag)});
  std::ranges::sort(r.fields, {}, &FieldChange::index);
  return r;
}

// Sends what `text` holds, after the header while that is still to go.
// A body that ended before any of it went keeps an exact Content-Length;
// else it goes chunked, or to an HTTP/1.0 visitor until the connection ends.
Task<beast::error_code> Session::sendRewritten(const SiteAnswer& res, ResponseChanges& changes, std::string& text,
                                               bool& headSent, bool last, bool& sentAny) {
  static constexpr std::string_view crlf = "\r\n", lastChunk = "0\r\n\r\n";
  std::array<asio::const_buffer, 5> bufs;
  std::size_t count = 0;
  if (!headSent) {
    if (last) {
      changes.framing = Framing{.length = text.size()};
    } else if (changes.version >= 11) {
      changes.framing = Framing{.chunked = true, .length = std::nullopt};
    } else {
      changes.framing = Framing{};
      changes.keepAlive = false;
    }
    renderResponse(head_, res, changes);
    tellResponseHead(res);
    bufs[count++] = asio::buffer(head_);
    headSent = true;
  }
  const bool chunked = changes.framing->chunked;
  char sizeLine[24];
  if (!text.empty()) {
    if (chunked) {
      const auto to = std::to_chars(sizeLine, sizeLine + sizeof sizeLine - 2, text.size(), 16);
      to.ptr[0] = '\r';
      to.ptr[1] = '\n';
      bufs[count++] = asio::buffer(sizeLine, static_cast<std::size_t>(to.ptr + 2 - sizeLine));
    }
    bufs[count++] = asio::buffer(text);
    if (chunked) bufs[count++] = asio::buffer(crlf);
  }
  if (last && chunked) bufs[count++] = asio::buffer(lastChunk);
  std::size_t written = 0;
  const auto ec = co_await writeAll(client_, std::span(bufs.data(), count), &written, &handle_->progress);
  sentAny = sentAny || written > 0;
  if (!ec) responseTap_.passed(text.data(), text.size());
  text.clear();
  co_return ec;
}

Task<PumpResult> Session::passRewritten(ResponseParser& p, ResponseChanges& changes, Coding coding) {
  PumpResult r{.tookAny = true};
  const SiteAnswer& res = p.get();
  AddressRewriter rewriter(rewrite_);
  const auto decoder = decoderFor(coding);
  std::unique_ptr<char[]> decoded(decoder ? new char[kDecodedPiece] : nullptr);
  // A site that told the length sent the body at once: up to a buffer of it
  // is rewritten whole, so that it keeps a length. Other bodies may come
  // slowly, as the site makes them, and go on as they come.
  const bool whole = changes.framing && changes.framing->length;
  std::string text;
  bool headSent = false;
  const auto holding = [&] { return whole && !headSent && text.size() <= kRelayBuffer; };
  const auto fail = [&](Side side, beast::error_code ec) { return PumpResult{side, ec, r.sentAny, true}; };
  p.eager(true);
  for (;;) {
    std::size_t size = 0;
    if (!p.is_done()) {
      const auto ec = upstream_->tls
                          ? co_await readPiece(*upstream_->tls, upstream_->buffer, p, chunk_.data(), size, &handle_->progress)
                          : co_await readPiece(*upstream_->plain, upstream_->buffer, p, chunk_.data(), size, &handle_->progress);
      if (ec) co_return fail(Side::In, ec);
    }
    const bool done = p.is_done();
    const std::string_view piece(chunk_.data(), size);
    if (!decoder) {
      rewriter.feed(piece, text);
    } else {
      decoder->input(piece);
      for (;;) {
        const auto n = decoder->output(decoded.get(), kDecodedPiece);
        if (!n) co_return fail(Side::In, kDamaged);
        if (*n == 0) break;
        rewriter.feed(std::string_view(decoded.get(), *n), text);
        if (text.size() >= kDecodedPiece && !holding()) {
          if (auto ec = co_await sendRewritten(res, changes, text, headSent, false, r.sentAny)) co_return fail(Side::Out, ec);
        }
      }
      // A coded body cut short is no whole answer.
      if (done && !decoder->ended()) co_return fail(Side::In, kDamaged);
    }
    if (done) rewriter.finish(text);
    if (!done && (holding() || text.empty())) continue;
    if (auto ec = co_await sendRewritten(res, changes, text, headSent, done, r.sentAny)) co_return fail(Side::Out, ec);
    if (done) co_return r;
  }
}

}  // namespace tunnel
