/*
 * Installs the frpc executable: it streams the server's archive to disk, unpacks the one wanted
 * file while hashing it, compares the checksum and renames the result into place. EnsureFrpc
 * drives these stages under one lock, working on two temporary files beside the target, so the
 * target's name appears only after the check. Both download and writeTo create their files through
 * createFresh and stop at maxFrpcBytes. Errors travel back as results, and the temporary files are
 * removed on the way out.
 */
#include "tunnel/client/frpc_install.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/clean_path.h"
#include "platform/make_dirs.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"
#include "platform/write_file.h"
#include "tunnel/client/archive_library.h"
#include "tunnel/panel/api.h"
#include "util/defer.h"
#include "util/hex.h"
#include "util/strings.h"

namespace tunnel {
namespace {

// libarchive leaves some failures without words.
std::string archiveError(const ArchiveLibrary& lib, archive* a) {
  // std::string can't be built from a null pointer, so a missing text has to be replaced before
  // the return.
  const char* text = lib.error_string(a);
  return text != nullptr ? text : "the download isn't a readable archive";
}

// A new file at path with exactly mode, whatever was there: a link planted
// there would have the download written, or even run, somewhere else.
util::Result<platform::UniqueFd> createFresh(const std::string& path, mode_t mode) {
  // unlink removes a link itself, not what it points to. Finding nothing there is the normal case
  // and no error.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return platform::pathError("remove", path, errno);
  // O_EXCL makes this fail if something appears at path after the unlink. The umask can only
  // narrow the mode given to open, so fchmod sets the wanted one: under umask 077 a plain 0755
  // would end up as 0700.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return platform::pathError("open", path, errno);
  if (::fchmod(fd.get(), mode) != 0) return platform::pathError("chmod", path, errno);
  return fd;
}

// Streams the body of /tunnel-get into path; a non-200 answer becomes the
// server's own words.
util::Status download(const Server& server, const Client& client, const std::string& path, std::stop_token stop,
                      DownloadMeter* meter) {
  const std::string dir = platform::dirName(path);
  std::string refusal;
  // The sink can answer only true or false, so a local file error is kept here until Call has
  // returned.
  std::optional<util::Error> failure;
  platform::UniqueFd file;
  std::size_t written = 0;
  // Runs at the first piece of a 200 answer, so a refusal by the server creates neither folder nor
  // file.
  const auto open = [&]() -> util::Status {
    // The data folder is the user's alone; tools/ only holds the client.
    TRY(platform::makeDirs(platform::dirName(dir), 0700));
    TRY(platform::makeDirs(dir, 0755));
    file = TRY(createFresh(path, 0600));
    return {};
  };
  const auto sink = [&](int status, std::string_view chunk) {
    if (status != 200) {
      // At most 4096 bytes of a refusal are kept: with 4000 held, the next piece adds up to 96,
      // and the sink then returns false. The inner min keeps the unsigned subtraction from
      // wrapping.
      refusal.append(chunk.substr(0, 4096 - std::min<std::size_t>(refusal.size(), 4096)));
      return refusal.size() < 4096;
    }
    if (!file) {
      if (auto opened = open(); !opened) {
        failure = opened.error();
        return false;
      }
    }
    // A longer body is cut at the cap without an error.
    const std::size_t take = std::min(chunk.size(), maxFrpcBytes - written);
    if (auto ok = platform::writeAll(file.get(), path, chunk.substr(0, take)); !ok) {
      failure = ok.error();
      return false;
    }
    written += take;
    // False once the cap is reached. Since written never exceeds maxFrpcBytes, the subtraction
    // above can't wrap either.
    return written < maxFrpcBytes;
  };
  Progress progress;
  if (meter != nullptr) {
    meter->begin();
    progress = [meter](std::uint64_t bytes, std::optional<std::uint64_t> total) { meter->advance(bytes, total); };
  }
  // Set up before the request, so that end() follows begin() also when TRY leaves this function
  // early.
  const util::Defer ended([meter] {
    if (meter != nullptr) meter->end();
  });
  const Response resp = TRY(Call(server, "GET", "/tunnel-get",
                                 {{"t", {client.Key}}, {"os", {"bin"}}, {"arch", {"linux_amd64"}}}, std::nullopt,
                                 std::chrono::seconds(600), sink, stop, progress));
  if (resp.status != 200) {
    return util::fail("couldn't download the tunnel client: " + std::string(util::trimSpace(refusal)));
  }
  // A local write error also ends the transfer, so it is reported ahead of the body error that may
  // have come of it.
  if (failure) return std::unexpected(*failure);
  if (!file) TRY(open());  // an empty body still makes the file
  if (resp.bodyError) return std::unexpected(*resp.bodyError);
  // Closed by hand because a failed write may show up only at close. release() gives up ownership
  // first, so the descriptor isn't closed twice.
  if (::close(file.release()) != 0) return platform::pathError("close", path, errno);
  return {};
}

}  // namespace

// The Stopped kind lets a caller tell a stop from a real failure without comparing messages.
util::Error ErrStopped() { return util::Error{"sharing was stopped", {}, util::ErrorKind::Stopped, {}}; }

// Hashes the same buffer it writes, so the checksum covers the bytes handed to the file and no
// second pass over it is needed. On failure the partial file stays; EnsureFrpc removes its own.
util::Result<std::string> writeTo(const std::string& output,
                                  const std::function<util::Result<std::size_t>(char*, std::size_t)>& read) {
  platform::UniqueFd file = TRY(createFresh(output, 0755));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr);
  std::vector<char> buf(64 << 10);
  std::size_t total = 0;
  // Reaching the cap doesn't tell whether the data ends there or goes on. The one-byte read after
  // the loop does: 0 means it fitted exactly.
  while (total < maxFrpcBytes) {
    const std::size_t n = TRY(read(buf.data(), std::min(buf.size(), maxFrpcBytes - total)));
    if (n == 0) break;
    TRY(platform::writeAll(file.get(), output, std::string_view(buf.data(), n)));
    EVP_DigestUpdate(hash.get(), buf.data(), n);
    total += n;
  }
  // A client cut at the cap would be installed for good and never run.
  if (total == maxFrpcBytes && TRY(read(buf.data(), 1)) > 0) {
    return util::fail(fmt::format("the tunnel client in the download is larger than {} MiB", maxFrpcBytes >> 20));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(hash.get(), digest, &len);
  if (::close(file.release()) != 0) return platform::pathError("close", output, errno);
  return util::hex(std::span<const unsigned char>(digest, len));
}

// Walks the entries in archive order and hands the first match to writeTo, whose reads come from
// the same handle.
util::Result<std::string> untarOne(const std::string& archivePath, const std::string& name, const std::string& output) {
  const auto loaded = archiveLibrary();
  if (!loaded) return std::unexpected(loaded.error());
  const ArchiveLibrary& lib = **loaded;
  std::unique_ptr<archive, decltype(lib.read_free)> a(lib.read_new(), lib.read_free);
  // libarchive also opens files without any compression layer, so a bare tar would get past the
  // open call; the filter check below turns it down.
  lib.read_support_filter_gzip(a.get());
  lib.read_support_format_tar(a.get());
  if (lib.read_open_filename(a.get(), archivePath.c_str(), 64 << 10) != ARCHIVE_OK) {
    return util::fail(archiveError(lib, a.get()));
  }
  // Without a gzip layer this is no download of ours.
  if (lib.filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) return util::fail("gzip: invalid header");
  archive_entry* entry = nullptr;
  for (;;) {
    const int rc = lib.read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still delivers a usable header, so it doesn't end the search.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return util::fail(archiveError(lib, a.get()));
    // A hard link entry takes its content from another member, so unpacking it could give an empty
    // client.
    if (lib.entry_filetype(entry) != AE_IFREG || lib.entry_hardlink(entry) != nullptr) continue;
    const char* named = lib.entry_pathname(entry);
    std::string path = named ? named : "";
    while (!path.empty() && path.back() == '/') path.pop_back();
    // Compares the last path component: "x/frpc" gives "frpc", while "x/frpcx" doesn't match. A
    // path without a slash is compared whole.
    if (path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1) != name) continue;
    return writeTo(output, [&](char* buf, std::size_t size) -> util::Result<std::size_t> {
      const la_ssize_t n = lib.read_data(a.get(), buf, size);
      // A negative count has to be caught before the cast, which would turn it into a huge size.
      if (n < 0) return util::fail(archiveError(lib, a.get()));
      return static_cast<std::size_t>(n);
    });
  }
  return util::fail(name + " not found in the download");
}

util::Result<std::string> EnsureFrpc(const std::string& bin, const std::string& pin, const Logf& log,
                                     const Server& server, const Client& client, std::stop_token stop,
                                     DownloadMeter* meter) {
  // The temporary names depend only on bin, so two installs at once would write to the same files.
  // A caller that waited here then finds the finished file with stat.
  static std::mutex installMutex;
  const std::lock_guard lock(installMutex);

  struct stat st {};
  // stat follows links, so a link to a file counts as installed and a dangling one doesn't. What
  // is found is used as it is, without a checksum.
  if (::stat(bin.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return bin;
  if (std::find(client.Arches.begin(), client.Arches.end(), "linux_amd64") == client.Arches.end()) {
    return util::fail("the server has no tunnel client for linux_amd64");
  }
  log("info", "Downloading the tunnel client from " + server.Name + "\u2026");

  const std::string archivePath = bin + ".download", part = bin + ".part";
  const util::Defer removeDownload([&] { ::unlink(archivePath.c_str()); });
  util::Defer removePart([&] { ::unlink(part.c_str()); });
  const auto downloaded = download(server, client, archivePath, stop, meter);
  // Checked before the download's own result, because a stop may surface there as some other
  // error.
  if (stop.stop_requested()) return std::unexpected(ErrStopped());
  TRY(downloaded);

  const auto sum = untarOne(archivePath, "frpc", part);
  if (!sum) return util::fail("couldn't unpack the tunnel client: " + sum.error().message);
  const auto it = client.SHA256.find("linux_amd64");
  // Brought into the lower-case form that util::hex produces. pin is compared unchanged, so it
  // must already have that form.
  const std::string published = it == client.SHA256.end() ? "" : util::toLower(util::trimSpace(it->second));
  if (!pin.empty() && !published.empty() && pin != published) {
    return util::fail("the tunnel client's checksum from " + server.Name +
                      " doesn't match the one Larkvee published, so it wasn't installed");
  }
  // If both checksums exist they are equal by now. With one of them, that one decides; with
  // neither, the install goes on with a warning.
  const std::string expected = pin.empty() ? published : pin;
  if (!expected.empty()) {
    if (*sum != expected) {
      return util::fail("the tunnel client download is damaged (checksum doesn't match), so it wasn't installed");
    }
    log("info", "Tunnel client checksum verified (SHA-256).");
  } else {
    log("warn", "No checksum is published for the tunnel client yet, so only the encrypted connection to " +
                    server.Name + " vouches for it.");
  }
  // The file was made 0755 less the umask; the rename below reports what matters.
  ::chmod(part.c_str(), 0755);
  if (::rename(part.c_str(), bin.c_str()) != 0) {
    // Saved before the strings are built, since their allocations may change errno.
    const int err = errno;
    return util::fail("rename " + part + " " + bin + ": " + platform::sysReason(err));
  }
  // After the rename nothing is left at part to clean up.
  removePart.cancel();
  log("ok", std::string(frpcInstalledMessage));
  return bin;
}

}  // namespace tunnel
