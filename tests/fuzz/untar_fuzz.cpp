// The downloaded archive, any bytes. The first byte chooses whether the rest
// is the download as it came, or a tar stream that is gzipped here first, so
// that the fuzzer reaches the tar reader behind gzip's checksum. Whatever the
// archive holds, only the output file is ever written, as a plain file.
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tunnel/client/frpc_install.h"

namespace {

std::string gzipped(std::string_view raw) {
  std::string out(raw.size() + 1024, '\0');
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_raw(a);
  archive_write_set_bytes_in_last_block(a, 1);
  std::size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_write_header(a, entry);
  archive_write_data(a, raw.data(), raw.size());
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

const std::filesystem::path& workDir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "untar-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto archivePath = workDir() / "frpc.download";
  const auto output = workDir() / "frpc.part";
  {
    std::ofstream file(archivePath, std::ios::binary | std::ios::trunc);
    const std::string bytes = data[0] & 1 ? gzipped(rest) : std::string(rest);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const auto sum = tunnel::untarOne(archivePath.string(), "frpc", output.string());
  struct stat st {};
  const bool written = ::lstat(output.c_str(), &st) == 0;
  if (sum && (!written || !S_ISREG(st.st_mode) || sum->size() != 64)) std::abort();
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(workDir())) ++entries;
  if (entries > 2) std::abort();
  ::unlink(output.c_str());
  return 0;
}
