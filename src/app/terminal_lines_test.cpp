/*
 * Feeds TerminalLines download news with made-up times and compares everything it wrote to a
 * string stream. Times are offsets from one t0, passed in as now, so nothing sleeps and the limits
 * on how often a line appears can be hit to the millisecond. The start inside the progress tells
 * one download from the next, which is why the calls about one download share it.
 */
#include "app/terminal_lines.h"

#include <sstream>

#include <gtest/gtest.h>

namespace app {
namespace {

using namespace std::chrono_literals;
using Clock = TerminalLines::Clock;

const Clock::time_point t0 = Clock::now();
constexpr std::uint64_t mb = 1'000'000;

tunnel::DownloadProgress at(std::uint64_t bytes, std::optional<std::uint64_t> total,
                            Clock::time_point started = t0) {
  return {bytes, total, started};
}

// Carriage return, then the ANSI sequence that erases to the end of the line: what draws over a
// line in place.
const std::string clear = "\r\x1b[K";
const std::string prefix = "Downloading the tunnel client: ";

TEST(TerminalLines, OnATerminalTheLineChangesInPlaceAtMostTenTimesASecond) {
  std::ostringstream out;
  TerminalLines lines(out, true, [] { return 200; });
  lines.download(at(1 * mb, 10 * mb), t0 + 400ms);  // too soon to say anything
  lines.download(at(1 * mb, 10 * mb), t0 + 1000ms);
  lines.download(at(2 * mb, 10 * mb), t0 + 1050ms);  // within a tenth of a second of the last
  lines.download(at(4 * mb, 10 * mb), t0 + 2000ms);
  // A warning from elsewhere takes the line's place; the next news draws it again.
  lines.line("  ! careful");
  // Same instant as the last drawing, yet it is drawn: the warning cleared the line, so the
  // ten-a-second limit doesn't hold it back.
  lines.download(at(5 * mb, 10 * mb), t0 + 2000ms);
  lines.downloaded("Tunnel client installed.", t0 + 2500ms);
  // News of the same download read before it ended is old.
  lines.download(at(10 * mb, 10 * mb), t0 + 2600ms);
  lines.line("after");
  // The rate is the average since the start: 4 MB in 2 s is 2 MB/s, so the other 6 MB need 3 s.
  EXPECT_EQ(out.str(), clear + prefix + "1 MB of 10 MB, 10%, 1 MB/s, 9 s left" +  //
                           clear + prefix + "4 MB of 10 MB, 40%, 2 MB/s, 3 s left" +  //
                           clear + "  ! careful\n" +                                //
                           clear + prefix + "5 MB of 10 MB, 50%, 2.5 MB/s, 2 s left" +  //
                           clear + "Tunnel client installed.\n" +                       //
                           "after\n");
}

TEST(TerminalLines, ElsewhereOneLineForEveryTenth) {
  std::ostringstream out;
  TerminalLines lines(out, false);
  // 300 ms is too early. 2.5 and 2.9 MB are still in the tenth that 2 MB opened, and 7 MB skips
  // three tenths with a single line.
  for (const auto& [bytes, ms] : std::initializer_list<std::pair<std::uint64_t, int>>{
           {1 * mb, 300}, {2 * mb, 600}, {2'500'000, 700}, {2'900'000, 800}, {3 * mb, 900}, {7 * mb, 1000},
           {7'100'000, 1100}, {10 * mb, 1200}}) {
    lines.download(at(bytes, 10 * mb), t0 + std::chrono::milliseconds(ms));
  }
  lines.downloaded("Tunnel client installed.", t0 + 1300ms);
  // Time left is rounded up: 8 MB at 3.33 MB/s is 2.4 s, shown as 3 s. At 100% it is left out.
  EXPECT_EQ(out.str(), prefix + "2 MB of 10 MB, 20%, 3.3 MB/s, 3 s left\n" +  //
                           prefix + "3 MB of 10 MB, 30%, 3.3 MB/s, 3 s left\n" +  //
                           prefix + "7 MB of 10 MB, 70%, 7 MB/s, 1 s left\n" +    //
                           prefix + "10 MB of 10 MB, 100%, 8.3 MB/s\n" +           //
                           "Tunnel client installed.\n");
  EXPECT_EQ(out.str().find('\r'), std::string::npos);
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
}

TEST(TerminalLines, ElsewhereADownloadOfUnknownSizeEveryTenSeconds) {
  std::ostringstream out;
  TerminalLines lines(out, false);
  // 5 and 10 come less than 10 s after the line at 1; 11 and 21 are exactly 10 s after the one
  // before.
  for (int s : {1, 5, 10, 11, 21}) lines.download(at(static_cast<std::uint64_t>(s) * mb, std::nullopt), t0 + std::chrono::seconds(s));
  EXPECT_EQ(out.str(), prefix + "1 MB, 1 MB/s\n" + prefix + "11 MB, 1 MB/s\n" + prefix + "21 MB, 1 MB/s\n");
}

TEST(TerminalLines, AQuickDownloadShowsNothing) {
  for (const bool terminal : {true, false}) {
    std::ostringstream out;
    TerminalLines lines(out, terminal);
    lines.download(at(0, 10 * mb), t0 + 100ms);
    lines.download(at(10 * mb, 10 * mb), t0 + 499ms);
    lines.downloaded("Tunnel client installed.", t0 + 600ms);
    // Past the first half second, but this download began before the end reported at 600 ms, so it
    // stays silent.
    lines.download(at(10 * mb, 10 * mb), t0 + 700ms);
    EXPECT_EQ(out.str(), "") << terminal;
    // A later download of its own is shown again.
    const auto again = t0 + 10s;
    lines.download(at(1 * mb, std::nullopt, again), again + 1s);
    EXPECT_EQ(out.str(), (terminal ? clear : "") + prefix + "1 MB, 1 MB/s" + (terminal ? "" : "\n")) << terminal;
  }
}

TEST(TerminalLines, ALineNeverWiderThanTheTerminal) {
  std::ostringstream out;
  int columns = 20;
  // Captured by reference, so the change of columns below counts from the next drawing.
  TerminalLines lines(out, true, [&] { return columns; });
  lines.download(at(1 * mb, 10 * mb), t0 + 1s);
  columns = 0;  // unknown: whole
  lines.download(at(2 * mb, 10 * mb), t0 + 2s);
  lines.line("Stopped.");
  // 20 columns show 19 characters: the last column stays free.
  EXPECT_EQ(out.str(), clear + prefix.substr(0, 19) + clear + prefix + "2 MB of 10 MB, 20%, 1 MB/s, 8 s left" + clear +
                           "Stopped.\n");
}

}  // namespace
}  // namespace app
