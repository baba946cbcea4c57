#include "util/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace util {

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> fromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::string();
  // OpenSSL skips white space and stops quietly at some junk: only the
  // alphabet itself, with padding at the end, is base64 here.
  const auto pad = text.find_first_of('=');
  if (pad != std::string_view::npos && (pad < text.size() - 2 || text.find_first_not_of('=', pad) != std::string_view::npos)) {
    return std::nullopt;
  }
  for (const char c : text.substr(0, pad)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  out.resize(static_cast<std::size_t>(n) - (text.size() - std::min(pad, text.size())));
  return out;
}

}  // namespace util
