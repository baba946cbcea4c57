#include "tunnel/rewrite/body_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/compress.h"

namespace tunnel {
namespace {

using testing_support::brotli;
using testing_support::deflated;

// Everything decoded, fed in pieces of `piece` bytes and taken in pieces of
// at most `most`.
util::Result<std::string> decoded(Coding coding, std::string_view coded, std::size_t piece, std::size_t most,
                                  bool* ended = nullptr) {
  auto d = decoderFor(coding);
  std::string out, room(most, '\0');
  for (std::size_t at = 0; at < coded.size(); at += piece) {
    d->input(coded.substr(at, piece));
    for (;;) {
      auto n = d->output(room.data(), most);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      EXPECT_LE(*n, most);
      out.append(room, 0, *n);
    }
  }
  if (ended) *ended = d->ended();
  return out;
}

std::string sample() {
  std::string text;
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) text += "word" + std::to_string(random() % 500) + (i % 13 == 0 ? "\n" : " ");
  return text;
}

TEST(BodyDecoder, UndoesEachCodingWhateverThePieces) {
  const std::string text = sample();
  const struct {
    Coding coding;
    std::string coded;
    const char* name;
  } cases[] = {
      {Coding::Gzip, deflated(text, 16 + 15), "gzip"},
      {Coding::Deflate, deflated(text, 15), "deflate (zlib)"},
      {Coding::Deflate, deflated(text, -15), "deflate (raw)"},
      {Coding::Brotli, brotli(text), "br"},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.coded.size()}) {
      // A room of one byte: what the decoder holds once its input is used
      // up must still come out.
      for (const std::size_t most : {std::size_t{1}, std::size_t{1000}}) {
        bool ended = false;
        const auto out = decoded(c.coding, c.coded, piece, most, &ended);
        ASSERT_TRUE(out) << c.name << ": " << out.error().message;
        EXPECT_TRUE(*out == text) << c.name << " in pieces of " << piece << ", " << most << " at a time";
        EXPECT_TRUE(ended) << c.name;
      }
    }
  }
}

TEST(BodyDecoder, WhatItHoldsOnceTheInputIsUsedUpStillComesOut) {
  // Found by fuzzing: zlib had taken all of this input with a byte still to give.
  const std::string text("\x00\x00\x00\x00\x00\x00lo127.0.0.sssssss1\xba\x74\x00\x00\xc0\x60\x00\x00" "020/", 36);
  for (const int windowBits : {-15, 15, 31}) {
    bool ended = false;
    const auto out = decoded(windowBits == 31 ? Coding::Gzip : Coding::Deflate, deflated(text, windowBits), 3, 1, &ended);
    ASSERT_TRUE(out) << windowBits;
    EXPECT_TRUE(*out == text) << windowBits;
    EXPECT_TRUE(ended) << windowBits;
  }
}

TEST(BodyDecoder, GzipMembersOneAfterAnother) {
  const auto out = decoded(Coding::Gzip, deflated("one ", 31) + deflated("two", 31), 3, 100);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "one two");
}

TEST(BodyDecoder, ABombComesOutInBoundedPieces) {
  const std::string zeros(64 << 20, '\0');
  const std::string coded = deflated(zeros, 31);
  ASSERT_LT(coded.size(), 100'000u);
  auto d = decoderFor(Coding::Gzip);
  d->input(coded);
  std::string room(16 * 1024, 'x');
  auto n = d->output(room.data(), room.size());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, room.size());  // no more than asked for, however much more there is
  std::uint64_t total = *n;
  while ((n = d->output(room.data(), room.size())) && *n > 0) total += *n;
  EXPECT_EQ(total, zeros.size());
}

TEST(BodyDecoder, DamagedStreamsAreErrors) {
  const std::string text = sample();
  std::string gz = deflated(text, 31);
  gz[gz.size() / 2] = static_cast<char>(gz[gz.size() / 2] ^ 0x55);
  gz[gz.size() / 2 + 1] = static_cast<char>(gz[gz.size() / 2 + 1] ^ 0x55);
  EXPECT_FALSE(decoded(Coding::Gzip, gz, 512, 4096));
  EXPECT_FALSE(decoded(Coding::Gzip, "not gzip at all", 4, 4096));
  EXPECT_FALSE(decoded(Coding::Brotli, std::string(100, '\xff'), 10, 4096));
  bool ended = true;
  const std::string cut = deflated(text, 31).substr(0, 100);
  const auto out = decoded(Coding::Gzip, cut, 10, 4096, &ended);
  ASSERT_TRUE(out);
  EXPECT_FALSE(ended);  // a cut stream is not whole
  EXPECT_EQ(decoderFor(Coding::Unknown), nullptr);
  EXPECT_EQ(decoderFor(Coding::Identity), nullptr);
}

}  // namespace
}  // namespace tunnel
