// The .tar.gz downloads the stand-in panel serves, packed as frp's releases are.
#pragma once

#include <string>

namespace standin::world {

// frp_<version>_linux_amd64/{frpc, frpc.toml, LICENSE}.
std::string releaseArchive(const std::string& frpcBytes);

// A folder named frpc and a file frpcx, but no file frpc.
std::string archiveWithoutFrpc();

// The same archive with its compressed stream broken.
std::string damagedArchive(const std::string& good);

std::string sha256Hex(const std::string& bytes);

}  // namespace standin::world
