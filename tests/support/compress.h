// Bodies coded as sites code them: gzip, deflate (zlib or raw) and brotli.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// zlib's windowBits: 31 gzip, 15 zlib, -15 raw deflate.
std::string deflated(std::string_view in, int windowBits);
std::string brotli(std::string_view in);

}  // namespace testing_support
