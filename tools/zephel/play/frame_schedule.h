// When `zephel play` takes its frames and how long the GIF shows each.
//
// Frame n is meant for n / frames_per_second seconds and shows the tick at
// or just before it. Each frame is shown until the next one's time, the last
// until the end of the run, in hundredths of a second rounded on the running
// total, so the delays add up to the scenario's duration exactly. A frame is
// taken only when at least two hundredths remain for it (shorter delays are
// not honoured by GIF viewers).
#pragma once

#include <vector>

#include "tools/zephel/play/scenario.h"

namespace zephel::cli {

struct FrameSchedule {
    std::vector<int> ticks;      // the tick each frame shows, increasing
    std::vector<int> delays_cs;  // how long each is shown
};

FrameSchedule schedule_frames(const Scenario& scenario);

}  // namespace zephel::cli
