// When each thing happened in a run of the stand-in world, for the figures
// in bench/: with STANDIN_TIMELINE naming a file, the world and the stand-in
// frpc each append one line per event to it, "<microseconds since the epoch>
// <event> [details]". Without it nothing is written.
#pragma once

#include <cstdint>
#include <string_view>

namespace standin::wire {

// Microseconds since the epoch (the system clock, so other programs' clocks compare).
int64_t timelineNow();

// Appends one line, stamped with now; one write, so lines of several
// processes never mix.
void timelineNote(std::string_view event);

}  // namespace standin::wire
