// What the page and the request checks need to know about the loaded
// module: its gauges (picture size, help id, mouse rows), the tokens the
// panel reads with their units and ranges, and the failure keys it lists.
// Plain data, so that requests can be checked without a host at hand.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace zephel::cli {

struct RowFacts {
    int x = 0, y = 0, width = 0, height = 0;
    int cursor = -1;       // the simulator's cursor code over the box
    bool repeats = false;  // called again while the button is held
    bool calls = false;    // a left press reaches a mouse function
};

struct GaugeFacts {
    std::string name;
    int width = 0, height = 0;  // picture pixels; a press must fall inside
    int default_size_mm = 0;
    uint32_t help_id = 0;
    std::vector<RowFacts> rows;  // child rows in table order (the first hit wins)
};

struct TokenControl {
    uint32_t token = 0;
    std::string name, unit;
    double min = 0.0, max = 0.0;  // the slider's range; typed values may leave it
    std::string owner_hint;  // set when the aircraft loop moves it
};

// The screen of a panel.cfg, when the server shows one.
struct ScreenFacts {
    int width = 0, height = 0;  // pixels; a press must fall inside
    std::vector<int> windows;   // the window numbers
};

struct PanelFacts {
    std::vector<GaugeFacts> gauges;
    std::vector<TokenControl> tokens;
    std::vector<uint32_t> failure_keys;
    std::optional<ScreenFacts> screen;

    int gauge_index(std::string_view name) const {  // -1 when unknown
        for (size_t i = 0; i < gauges.size(); ++i)
            if (gauges[i].name == name) return static_cast<int>(i);
        return -1;
    }
    const TokenControl* token(uint32_t token) const {
        for (const TokenControl& t : tokens)
            if (t.token == token) return &t;
        return nullptr;
    }
};

PanelFacts panel_facts(Host& host);

// The page's description of the panel: gauges with their places (panel
// millimetres, as on the panel sheet), rows, tokens and failure keys.
nlohmann::json panel_json(const PanelFacts& facts);

}  // namespace zephel::cli
