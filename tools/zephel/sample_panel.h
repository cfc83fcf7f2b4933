// The sample panel folder `zephel panelcfg --out DIR` writes: a panel.cfg
// whose main window fills the lower half of the screen, with the nine
// gauges laid out as on the aircraft's instrument panel, and the window's
// background bitmap of panel metal with the instruments' cut-outs.
#pragma once

#include <filesystem>
#include <string>

#include "host/host.h"
#include "layout.h"
#include "panel_bitmap.h"

namespace zephel::cli {

struct SamplePanel {
    int width_mm = 0, height_mm = 0;  // size_mm: the window's units
    PanelLayout layout;               // every gauge, in those units
    std::string background_file;      // file= name
    PalettedPicture background;
    std::string cfg_text;             // the panel.cfg, CRLF lines
};

SamplePanel make_sample_panel(Host& host, const std::string& module_name);

// Writes DIR/panel.cfg and the background bitmap, each whole or not at all;
// makes DIR when it does not exist.
void write_sample_panel(const SamplePanel& panel, const std::filesystem::path& dir);

}  // namespace zephel::cli
