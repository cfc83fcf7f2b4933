/*
 * Chooses which simulation tick each animation frame shows and how long each frame is held, in
 * hundredths of a second.
 */
#include "tools/zephel/play/frame_schedule.h"

#include <cmath>

namespace zephel::cli {

FrameSchedule schedule_frames(const Scenario& scenario) {
    FrameSchedule s;
    const int ticks = scenario.tick_count();
    const long end_cs = std::lround(scenario.duration * 100.0);
    auto start_cs = [&](int n) { return std::lround(n * 100.0 / scenario.frames_per_second); };
    for (int n = 0;; ++n) {
        // At 30 ticks a second and 10 frames a second, frames show ticks 0, 3, 6 and so on.
        const int tick = static_cast<int>(std::floor(n * scenario.ticks_per_second / scenario.frames_per_second));
        // Frame 0 is always kept; a later one stops the list once its tick is past the last or it
        // would start within 2 cs of the end.
        if (n > 0 && (tick >= ticks || start_cs(n) + 2 > end_cs)) break;
        s.ticks.push_back(tick);
    }
    const int frames = static_cast<int>(s.ticks.size());
    for (int n = 0; n < frames; ++n)
        s.delays_cs.push_back(static_cast<int>((n + 1 < frames ? start_cs(n + 1) : end_cs) - start_cs(n)));
    return s;
}

}  // namespace zephel::cli
