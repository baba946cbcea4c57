// The streaming rewriter and the decoders, any bytes in any pieces: the
// rewritten text is the same whatever the pieces, a coded body comes back
// as it was, and damaged coded bytes are refused, never a crash or an
// answer larger than asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "support/compress.h"
#include "tunnel/rewrite/address_rewriter.h"
#include "tunnel/rewrite/body_decoder.h"

namespace {

std::shared_ptr<const tunnel::SiteAddresses> addresses() {
  static const auto made = [] {
    auto target = tunnel::parseTarget("http://localhost:8080/blog/");
    if (!target) std::abort();
    auto a = tunnel::siteAddresses(*target, "mysite.test", {"192.168.1.20"}, "https://abc.tunnel.test");
    if (!a) std::abort();
    return std::make_shared<const tunnel::SiteAddresses>(*a);
  }();
  return made;
}

// Piece sizes from a seed, 1 to 64 bytes.
struct Pieces {
  std::uint32_t state;
  std::size_t next() {
    state = state * 1103515245u + 12345u;
    return 1 + (state >> 16) % 64;
  }
};

// Decodes `coded` fed in pieces, taking at most `most` bytes at a time;
// false when the decoder refused it.
bool decode(tunnel::Coding coding, std::string_view coded, Pieces pieces, std::size_t most, std::string& out,
            bool& ended) {
  auto d = tunnel::decoderFor(coding);
  std::string room(most, '\0');
  for (std::size_t at = 0; at < coded.size();) {
    const std::size_t n = std::min(pieces.next(), coded.size() - at);
    d->input(coded.substr(at, n));
    at += n;
    for (;;) {
      const auto got = d->output(room.data(), most);
      if (!got) return false;
      if (*got > most) std::abort();
      if (*got == 0) break;
      out.append(room, 0, *got);
      if (out.size() > (64u << 20)) return true;  // enough of a bomb
    }
  }
  ended = d->ended();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto coding = static_cast<tunnel::Coding>(1 + data[0] % 3);  // gzip, deflate, brotli
  const Pieces seed{data[1]};
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  const std::string whole = tunnel::rewriteAll(addresses(), text);
  tunnel::AddressRewriter r(addresses());
  std::string streamed;
  Pieces pieces = seed;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min(pieces.next(), text.size() - at);
    r.feed(text.substr(at, n), streamed);
    at += n;
  }
  r.finish(streamed);
  if (streamed != whole) std::abort();

  // The text as coded bytes, damaged or not.
  std::string out;
  bool ended = false;
  (void)decode(coding, text, seed, 1 + data[1] % 4096, out, ended);

  // The text coded and decoded again.
  const std::string coded = coding == tunnel::Coding::Brotli ? testing_support::brotli(text)
                            : coding == tunnel::Coding::Gzip ? testing_support::deflated(text, 31)
                                                             : testing_support::deflated(text, data[0] & 4 ? -15 : 15);
  // A raw deflate stream whose first two bytes read as a zlib header is
  // taken for zlib's, as browsers take it: no round trip is owed then.
  const auto b0 = static_cast<unsigned char>(coded[0]), b1 = static_cast<unsigned char>(coded[1]);
  if (coding == tunnel::Coding::Deflate && (data[0] & 4) && (b0 & 0x0f) == 8 && (b0 * 256 + b1) % 31 == 0) return 0;
  out.clear();
  if (!decode(coding, coded, seed, 1 + data[1] % 4096, out, ended) || out != text || !ended) std::abort();
  return 0;
}
