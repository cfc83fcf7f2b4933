// Any bytes given to the panel.cfg reader end in a panel with warnings, its
// text all UTF-8, and
// any bytes given to the panel bitmap decoder end in a picture or in one
// Failure message; nothing else may escape, crash or leak.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/windows_text.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/panelcfg/bitmaps.h"
#include "tools/zephel/panelcfg/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const zephel::cli::ModuleGauges module{
        "Rt_Zephel",
        {"AutoSlat_Control", "Artificial_Horizon", "UnderCarriage_Lever", "Flap_Lever", "GearFlap_Placard",
         "Airspeed_Indicator", "Radio_Altimeter", "Compass", "Heading Indicator"}};
    // A folder that does not exist: file= and alias= find nothing.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const zephel::cli::PanelCfg cfg = zephel::cli::parse_panel_cfg(text, "/nonexistent-zephel/panel/panel.cfg", module);
    for (const zephel::cli::CfgWarning& w : cfg.warnings)
        if (w.line < 1 || w.message.empty() || !zephel::is_utf8(w.message)) __builtin_trap();
    for (size_t i = 0; i < cfg.windows.size(); ++i) {
        if (cfg.windows[i].number != static_cast<int>(i) || !zephel::is_utf8(cfg.windows[i].title)) __builtin_trap();
        // Gauges in number order; a line that could not be placed leaves a hole.
        for (size_t g = 1; g < cfg.windows[i].gauges.size(); ++g)
            if (cfg.windows[i].gauges[g].number <= cfg.windows[i].gauges[g - 1].number) __builtin_trap();
        for (const zephel::cli::CfgGauge& g : cfg.windows[i].gauges)
            if (!zephel::is_utf8(g.label())) __builtin_trap();
    }
    try {
        const zephel::Image picture = zephel::cli::decode_panel_bitmap(std::span(data, size), "fuzz.bmp");
        if (picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) __builtin_trap();
    } catch (const zephel::cli::Failure& e) {
        if (std::string(e.what()).rfind("fuzz.bmp", 0) != 0) __builtin_trap();
    }
    return 0;
}
