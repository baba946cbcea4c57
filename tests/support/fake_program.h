// Stand-ins for programs the app starts (browsers, xdg-open): they only
// write down how they were called.
#pragma once

#include <filesystem>

namespace testing_support {

// Writes an executable script at program that writes its arguments, one a
// line, to record; the record appears whole, once the call has finished.
void writeRecordingProgram(const std::filesystem::path& program, const std::filesystem::path& record);

}  // namespace testing_support
