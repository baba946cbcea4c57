/*
 * Checks unpacking and the size cap against archives built on the spot with libarchive's writer.
 * Each case gets its own temporary folder, and makeTarGz turns a list of members into a .tar.gz in
 * the given order, which matters because the first match wins. The cap is tested through writeTo
 * directly, with a made-up reader in place of an archive.
 */
#include "tunnel/client/frpc_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <cstring>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/hex.h"

namespace tunnel {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

struct Member {
  std::string path;
  mode_t type;  // AE_IFREG or AE_IFDIR
  std::string content;
};

// ASSERT_EQ ends only this helper, not the calling test, which then goes on without a usable
// archive.
void makeTarGz(const std::string& path, const std::vector<Member>& members) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.path.c_str());
    archive_entry_set_filetype(e, m.type);
    archive_entry_set_perm(e, 0755);
    // A tar header carries the size of the data after it, so this must be set before the header is
    // written.
    archive_entry_set_size(e, static_cast<la_int64_t>(m.content.size()));
    archive_write_header(a, e);
    archive_write_data(a, m.content.data(), m.content.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Hashes in one go, apart from the piecewise hashing in writeTo that it is compared with.
std::string sha256(const std::string& s) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), md, &len, EVP_sha256(), nullptr);
  return util::hex(std::span<const unsigned char>(md, len));
}

TEST(UntarOne, FindsTheFirstRegularFileByBaseName) {
  testing_support::TempDir dir;
  const std::string archive = (dir / "a.tar.gz").string(), out = (dir / "frpc.part").string();
  // The members before the match are near misses: a folder named frpc and a file whose name merely
  // starts that way. The later other/frpc shows that the search stops at the first hit.
  makeTarGz(archive, {{"frp_0.70.1_linux_amd64/", AE_IFDIR, ""},
                      {"frp_0.70.1_linux_amd64/frpc/", AE_IFDIR, ""},
                      {"frp_0.70.1_linux_amd64/frpcx", AE_IFREG, "not it"},
                      {"frp_0.70.1_linux_amd64/frpc", AE_IFREG, "#!/bin/sh\necho first\n"},
                      {"other/frpc", AE_IFREG, "second"}});
  const auto sum = untarOne(archive, "frpc", out);
  ASSERT_TRUE(sum) << sum.error().message;
  EXPECT_EQ(readFile(out), "#!/bin/sh\necho first\n");
  EXPECT_EQ(*sum, sha256("#!/bin/sh\necho first\n"));
}

TEST(UntarOne, Failures) {
  testing_support::TempDir dir;
  const std::string out = (dir / "frpc.part").string();
  makeTarGz((dir / "none.tar.gz").string(), {{"frpc/", AE_IFDIR, ""}, {"frpcx", AE_IFREG, "x"}});
  auto r = untarOne((dir / "none.tar.gz").string(), "frpc", out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "frpc not found in the download");

  writeFile(dir / "plain.txt", "this is no archive");
  EXPECT_FALSE(untarOne((dir / "plain.txt").string(), "frpc", out));
  // A gzip header takes at least 10 bytes, so 20 leave a recognisable start with its data cut
  // short.
  writeFile(dir / "cut.tar.gz", readFile(dir / "none.tar.gz").substr(0, 20));
  EXPECT_FALSE(untarOne((dir / "cut.tar.gz").string(), "frpc", out));

  // A gzip member holding one byte of no tar: libarchive fails without
  // words, which once ended the app.
  writeFile(dir / "wordless.tar.gz", std::string("\x1f\x8b\x08\x00\xff\x22\x4b\x01\x00\x4b\x03\x00", 12));
  r = untarOne((dir / "wordless.tar.gz").string(), "frpc", out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the download isn't a readable archive");
}

TEST(WriteTo, AClientOverTheCapIsAnError) {
  testing_support::TempDir dir;
  // The exact cap must pass and one byte more must fail. The second round reuses the path, which
  // works because writeTo replaces what is there.
  for (const std::size_t size : {maxFrpcBytes, maxFrpcBytes + 1}) {
    std::size_t left = size;
    const auto r = writeTo((dir / "frpc").string(), [&](char* buf, std::size_t n) -> util::Result<std::size_t> {
      // Once left is 0 this returns 0, the end of the data. At the exact cap writeTo's extra
      // one-byte read gets that 0; at cap + 1 it gets 1 and fails.
      n = std::min(n, left);
      std::memset(buf, 'x', n);
      left -= n;
      return n;
    });
    EXPECT_EQ(r.has_value(), size == maxFrpcBytes) << size;
    if (!r) {
      EXPECT_EQ(r.error().message, "the tunnel client in the download is larger than 200 MiB");
    }
  }
}

}  // namespace
}  // namespace tunnel
