// A recording made in the live workbench, played back on the linked module:
// each tick's pictures must be the pictures the pages were shown.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/host.h"
#include "host/image.h"
#include "tools/zephel/play/scenario_runner.h"

namespace zephel::cli {

// Plays `scenario` on `host` tick by tick and compares every gauge with
// `seen` (per tick, every gauge's picture in gauge order).
inline void expect_replay_draws(Host& host, const Scenario& scenario, const std::vector<std::vector<Image>>& seen) {
    ASSERT_EQ(scenario.tick_count(), static_cast<int>(seen.size()));
    ScenarioRunner runner(host, scenario);
    for (size_t t = 0; t < seen.size(); ++t) {
        runner.tick();
        for (const Gauge& g : host.module().gauges)
            ASSERT_EQ(host.render(g).pixels, seen[t][static_cast<size_t>(g.index)].pixels)
                << g.name << " differs at tick " << t;
    }
}

}  // namespace zephel::cli
