/*
 * Writes a small HTML page that forwards the browser to the launch link, and deletes it again.
 * create picks a folder, writes the page under a random name and returns a LaunchPage that owns
 * the file. Ownership moves with the object, so the file goes when the last holder is destroyed or
 * remove is called.
 */
#include "app/window/launch_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <fmt/format.h>

#include "app/window/window_server.h"
#include "platform/own_folder.h"
#include "platform/unique_fd.h"
#include "platform/write_file.h"
#include "util/strings.h"

namespace app::window {
namespace {

util::Result<std::string> pageFolder(const std::string& dataDir) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    if (platform::ownFolder(runtime, 077)) return std::string(runtime);
  }
  const std::string folder = dataDir + "/window";
  ::mkdir(dataDir.c_str(), 0700);  // on a first run it may not be there yet
  // A folder already there is fine here, but mkdir's mode doesn't touch it, hence the ownFolder
  // check that follows.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return util::fail(fmt::format("couldn't make {}: {}", folder, std::strerror(errno)));
  }
  if (!platform::ownFolder(folder, 077)) return util::fail(fmt::format("{} isn't a folder of yours alone", folder));
  return folder;
}

}  // namespace

util::Result<LaunchPage> LaunchPage::create(const std::string& dataDir, const std::string& launchURL) {
  const std::string folder = TRY(pageFolder(dataDir));
  const std::string path = folder + "/do-devovu-window-" + randHex(8) + ".html";
  // O_EXCL makes the open fail if the name exists, even as a symbolic link, so the page is a new
  // file and 0600 applies to it.
  platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return util::fail(fmt::format("couldn't write {}: {}", path, std::strerror(errno)));
  // The link lands inside quoted attributes, where a raw quote would end the value.
  const std::string link = util::htmlEscape(launchURL);
  const std::string page = fmt::format(
      "<!doctype html><meta charset=utf-8><meta http-equiv=refresh content=\"0;url={0}\">"
      "<title>DO Devovu</title><p><a href=\"{0}\">Open DO Devovu</a></p>\n",
      link);
  const bool written = platform::writeAll(file.get(), path, page).has_value();
  // release hands over the descriptor, so that UniqueFd doesn't close it a second time.
  const bool closed = ::close(file.release()) == 0;
  // Made before the check below, so that on failure its destructor deletes the half-written page.
  // Slashes stay as they are in the URL; a space becomes %20.
  LaunchPage made(path, "file://" + boost::urls::encode(path, boost::urls::pchars + '/'));
  if (!written || !closed) return util::fail(fmt::format("couldn't write {}", path));
  return made;
}

// exchange surely empties the old path; a plain move leaves it unspecified, and the old object's
// destructor might then delete the page.
LaunchPage::LaunchPage(LaunchPage&& other) noexcept
    : path_(std::exchange(other.path_, "")), url_(std::move(other.url_)) {}

LaunchPage::~LaunchPage() { remove(); }

void LaunchPage::remove() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace app::window
