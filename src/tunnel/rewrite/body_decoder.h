// Undoes gzip, deflate (zlib, or raw as some servers send it) and brotli as
// a stream: what goes in is taken whole, and what comes out is asked for in
// pieces of a bounded size, so a small body that unpacks to gigabytes costs
// no more memory than any other.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "tunnel/rewrite/text_types.h"
#include "util/error.h"

namespace tunnel {

class BodyDecoder {
 public:
  virtual ~BodyDecoder() = default;
  // The next coded bytes; the decoder keeps the view until output() has
  // said it needs more.
  virtual void input(std::string_view coded) = 0;
  // Writes up to `most` decoded bytes to `out` and says how many; 0 when
  // it needs more input or the coded stream has ended. An error for a
  // damaged stream.
  [[nodiscard]] virtual util::Result<std::size_t> output(char* out, std::size_t most) = 0;
  // Whether the coded stream came to its proper end.
  virtual bool ended() const = 0;
};

// A decoder for gzip, deflate or brotli; none for other codings.
std::unique_ptr<BodyDecoder> decoderFor(Coding coding);

}  // namespace tunnel
