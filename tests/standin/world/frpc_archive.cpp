/*
 * Builds .tar.gz files in memory with libarchive, and hashes bytes. pack() writes a list of Member
 * entries in order while collect() gathers the compressed output into a string; the two archive
 * builders differ just in the list they pass. damagedArchive() works on finished bytes instead.
 */
#include "world/frpc_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace standin::world {
namespace {

struct Member {
  std::string path;
  std::string contents;
  bool directory = false;
  int mode = 0644;
};

// out is the string given to archive_write_open. Returning the full size tells libarchive that
// everything was taken.
la_ssize_t collect(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

std::string pack(const std::vector<Member>& members) {
  std::string out;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // Without this libarchive pads the last block to 10 KiB, as tar(1) does.
  archive_write_set_bytes_in_last_block(writer, 1);
  if (archive_write_open(writer, &out, nullptr, collect, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer));
  }
  for (const auto& m : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.path.c_str());
    archive_entry_set_filetype(entry, m.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, static_cast<mode_t>(m.directory ? 0755 : m.mode));
    // The tar header carries the size, so it must be known before the header is written.
    archive_entry_set_size(entry, m.directory ? 0 : static_cast<la_int64_t>(m.contents.size()));
    archive_write_header(writer, entry);
    if (!m.directory) archive_write_data(writer, m.contents.data(), m.contents.size());
    archive_entry_free(entry);
  }
  // Closing flushes the end of the archive and of the gzip stream through collect(), so out is
  // complete only after this.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

}  // namespace

std::string releaseArchive(const std::string& frpcBytes) {
  const std::string folder = "frp_0.70.1_linux_amd64/";
  return pack({{folder, "", true},
               {folder + "LICENSE", "Apache License 2.0\n"},
               {folder + "frpc.toml", "serverAddr = \"127.0.0.1\"\nserverPort = 7000\n"},
               {folder + "frpc", frpcBytes, false, 0755}});
}

std::string archiveWithoutFrpc() {
  // The directory frp/frpc has the right name but the wrong type, and frpcx merely starts with it,
  // so a search by name or prefix alone would be misled.
  return pack({{"frp/", "", true}, {"frp/frpc/", "", true}, {"frp/frpcx", "#!/bin/sh\n", false, 0755}});
}

// The gzip header stays intact and the length is unchanged. XOR with a nonzero value alters each
// byte from 12 up to 4095; an input of 12 bytes or fewer comes back as it was.
std::string damagedArchive(const std::string& good) {
  std::string broken = good;
  // Past gzip's 10-byte header the deflate stream turns to nonsense.
  for (size_t i = 12; i < broken.size() && i < 4096; ++i) broken[i] = static_cast<char>(broken[i] ^ 0x5a);
  return broken;
}

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace standin::world
