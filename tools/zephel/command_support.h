// What several commands share: the token/failure/tick conditions, gauge
// lookup by name and small formatting helpers.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace zephel::cli {

constexpr double PANEL_PX_PER_MM = 4.0;
constexpr const char* MODULE_NAME = "Rt_Zephel";

// What every drawing and state command takes: token values, failures and
// how many update ticks to run before looking.
struct Conditions {
    std::vector<std::string> set;
    std::vector<std::string> fail;
    int ticks = 1;

    void add_to(CLI::App* cmd);
    // Malformed values are usage errors: checked before anything is loaded.
    void check() const;
    void apply(Host& host) const;
};

// The gauge called `name`; UsageError listing the valid names otherwise.
const Gauge& find_gauge(Host& host, const std::string& name);

std::vector<const Gauge*> all_gauges(Host& host);

std::string hex(uint32_t v);

}  // namespace zephel::cli
