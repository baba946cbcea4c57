#include "tunnel/rewrite/body_decoder.h"

#include <zlib.h>

#include <brotli/decode.h>

#include <array>
#include <string>

namespace tunnel {
namespace {

std::unexpected<util::Error> damaged() { return util::fail("the site's compressed answer is damaged"); }

class ZlibDecoder final : public BodyDecoder {
 public:
  explicit ZlibDecoder(bool gzip) : gzip_(gzip) {}
  ~ZlibDecoder() override {
    if (started_) inflateEnd(&z_);
  }
  ZlibDecoder(const ZlibDecoder&) = delete;
  ZlibDecoder& operator=(const ZlibDecoder&) = delete;

  void input(std::string_view coded) override {
    if (!started_ && !gzip_) {
      // "deflate" is zlib's format by the standard, but some servers send
      // the raw stream; its first two bytes tell which.
      const std::size_t take = std::min(coded.size(), 2 - first_.size());
      first_.append(coded.substr(0, take));
      coded.remove_prefix(take);
      if (first_.size() < 2) return;
      const auto b0 = static_cast<unsigned char>(first_[0]), b1 = static_cast<unsigned char>(first_[1]);
      const bool zlib = (b0 & 0x0f) == 8 && (b0 * 256 + b1) % 31 == 0;
      if (!begin(zlib ? 15 : -15)) return;
      parts_ = {std::string_view(first_), coded};
      return;
    }
    if (!started_ && !begin(16 + 15)) return;
    parts_ = {coded, {}};
  }

  util::Result<std::size_t> output(char* out, std::size_t most) override {
    if (failed_) return damaged();
    if (!started_) return 0;
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(most);
    while (z_.avail_out > 0) {
      if (z_.avail_in == 0 && !(parts_[0].empty() && parts_[1].empty())) {
        std::string_view& part = parts_[0].empty() ? parts_[1] : parts_[0];
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        z_.avail_in = static_cast<uInt>(part.size());
        part = {};
      }
      if (ended_) {
        if (z_.avail_in == 0) break;
        // gzip allows members one after another; anything else after the
        // end is not the body's.
        if (!gzip_ || z_.next_in[0] != 0x1f) {
          z_.avail_in = 0;
          parts_ = {};
          break;
        }
        inflateReset(&z_);
        ended_ = false;
      }
      // With its input used up zlib may still hold output for a larger room.
      const int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        ended_ = true;
        continue;
      }
      if (r == Z_BUF_ERROR) {  // no progress: this input is used up
        if (z_.avail_in == 0 && parts_[0].empty() && parts_[1].empty()) break;
        continue;
      }
      if (r != Z_OK) {
        failed_ = true;
        return damaged();
      }
    }
    return most - z_.avail_out;
  }

  bool ended() const override { return ended_; }

 private:
  bool begin(int windowBits) {
    z_ = {};
    started_ = inflateInit2(&z_, windowBits) == Z_OK;
    failed_ = !started_;
    return started_;
  }

  bool gzip_;
  z_stream z_{};
  bool started_ = false, ended_ = false, failed_ = false;
  std::string first_;
  std::array<std::string_view, 2> parts_{};
};

class BrotliBodyDecoder final : public BodyDecoder {
 public:
  BrotliBodyDecoder() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliBodyDecoder() override {
    if (state_) BrotliDecoderDestroyInstance(state_);
  }
  BrotliBodyDecoder(const BrotliBodyDecoder&) = delete;
  BrotliBodyDecoder& operator=(const BrotliBodyDecoder&) = delete;

  void input(std::string_view coded) override { in_ = coded; }

  util::Result<std::size_t> output(char* out, std::size_t most) override {
    if (!state_ || failed_) return damaged();
    if (ended_) return 0;
    std::size_t availIn = in_.size(), availOut = most;
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(in_.data());
    auto* nextOut = reinterpret_cast<std::uint8_t*>(out);
    const auto r = BrotliDecoderDecompressStream(state_, &availIn, &nextIn, &availOut, &nextOut, nullptr);
    in_.remove_prefix(in_.size() - availIn);
    if (r == BROTLI_DECODER_RESULT_ERROR) {
      failed_ = true;
      return damaged();
    }
    if (r == BROTLI_DECODER_RESULT_SUCCESS) ended_ = true;
    return most - availOut;
  }

  bool ended() const override { return ended_; }

 private:
  BrotliDecoderState* state_;
  std::string_view in_;
  bool ended_ = false, failed_ = false;
};

}  // namespace

std::unique_ptr<BodyDecoder> decoderFor(Coding coding) {
  switch (coding) {
    case Coding::Gzip: return std::make_unique<ZlibDecoder>(true);
    case Coding::Deflate: return std::make_unique<ZlibDecoder>(false);
    case Coding::Brotli: return std::make_unique<BrotliBodyDecoder>();
    default: return nullptr;
  }
}

}  // namespace tunnel
