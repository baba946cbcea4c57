/*
 * Compresses a whole string in one call, with zlib or brotli, into a buffer sized beforehand for
 * the worst case and then cut to the bytes written. A coder's failure becomes a
 * std::runtime_error.
 */
#include "support/compress.h"

#include <zlib.h>

#include <brotli/encode.h>

#include <cstdint>
#include <stdexcept>

namespace testing_support {

std::string deflated(std::string_view in, int windowBits) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  // deflateBound gives the largest output these settings can produce, so the single Z_FINISH call
  // below can reach Z_STREAM_END.
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("zlib");
  return out;
}

std::string brotli(std::string_view in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
  // Goes in as the room available and comes back as the bytes written.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, in.size(), reinterpret_cast<const std::uint8_t*>(in.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli");
  }
  out.resize(size);
  return out;
}

}  // namespace testing_support
