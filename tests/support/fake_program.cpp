/*
 * Writes a shell script that prints its arguments to a .tmp file beside the record, then renames
 * it, so a reader never meets half a record.
 */
#include "support/fake_program.h"

#include "support/temp_dir.h"

namespace testing_support {

void writeRecordingProgram(const std::filesystem::path& program, const std::filesystem::path& record) {
  const std::string tmp = record.string() + ".tmp";
  writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + tmp + "' && /bin/mv '" + tmp + "' '" +
                         record.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

}  // namespace testing_support
