// libarchive, loaded the first time a download is unpacked: it brings a
// dozen libraries (XML, ICU, compressors) that a running share never uses,
// and that cost every running copy of the program over a megabyte.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include "util/error.h"

namespace tunnel {

// The functions unpacking uses, as libarchive names them.
struct ArchiveLibrary {
  decltype(&::archive_read_new) read_new;
  decltype(&::archive_read_free) read_free;
  decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip;
  decltype(&::archive_read_support_format_tar) read_support_format_tar;
  decltype(&::archive_read_open_filename) read_open_filename;
  decltype(&::archive_filter_code) filter_code;
  decltype(&::archive_read_next_header) read_next_header;
  decltype(&::archive_read_data) read_data;
  decltype(&::archive_error_string) error_string;
  decltype(&::archive_entry_filetype) entry_filetype;
  decltype(&::archive_entry_hardlink) entry_hardlink;
  decltype(&::archive_entry_pathname) entry_pathname;
};

// The library, loaded once and kept; or why it can't be.
[[nodiscard]] util::Result<const ArchiveLibrary*> archiveLibrary();

}  // namespace tunnel
