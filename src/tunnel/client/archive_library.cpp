/*
 * Opens libarchive at run time and collects the functions unpacking needs into a table. The first
 * call to archiveLibrary runs load, which opens the library and binds the functions one by one;
 * later calls get the same table or the same error.
 */
#include "tunnel/client/archive_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tunnel {
namespace {

// The number is part of the name: a system that has libarchive under another number gets the load
// error.
constexpr const char* kSoname = "libarchive.so.13";

// F comes from the field, whose type is taken from libarchive's header. dlsym knows nothing of
// types, so a name paired with the wrong field would compile and fail when called. Only the first
// name not found is kept for the message.
template <class F>
bool bind(void* handle, const char* name, F& out, std::string& missing) {
  out = reinterpret_cast<F>(::dlsym(handle, name));
  if (out == nullptr && missing.empty()) missing = name;
  return out != nullptr;
}

util::Result<ArchiveLibrary> load() {
  // Never unloaded: the functions stay valid for the program's life.
  void* h = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = ::dlerror();
    return util::fail(std::string("couldn't load ") + kSoname + ": " + (why ? why : "not found"));
  }
  ArchiveLibrary lib{};
  std::string missing;
  bind(h, "archive_read_new", lib.read_new, missing);
  bind(h, "archive_read_free", lib.read_free, missing);
  bind(h, "archive_read_support_filter_gzip", lib.read_support_filter_gzip, missing);
  bind(h, "archive_read_support_format_tar", lib.read_support_format_tar, missing);
  bind(h, "archive_read_open_filename", lib.read_open_filename, missing);
  bind(h, "archive_filter_code", lib.filter_code, missing);
  bind(h, "archive_read_next_header", lib.read_next_header, missing);
  bind(h, "archive_read_data", lib.read_data, missing);
  bind(h, "archive_error_string", lib.error_string, missing);
  bind(h, "archive_entry_filetype", lib.entry_filetype, missing);
  bind(h, "archive_entry_hardlink", lib.entry_hardlink, missing);
  bind(h, "archive_entry_pathname", lib.entry_pathname, missing);
  if (!missing.empty()) return util::fail(std::string(kSoname) + " has no " + missing);
  return lib;
}

}  // namespace

// A failed load is kept too, so installing the library helps only after a restart. Threads that
// arrive during the first load wait for it, and the pointer refers to a static, so callers don't
// free it.
util::Result<const ArchiveLibrary*> archiveLibrary() {
  static std::once_flag once;
  static util::Result<ArchiveLibrary> lib = util::fail("");
  std::call_once(once, [] { lib = load(); });
  if (!lib) return std::unexpected(lib.error());
  return &*lib;
}

}  // namespace tunnel
