// An aircraft's panel.cfg as `zephel serve --panel` shows it: the screen laid
// out as `zephel panel --cfg` lays it out, in layers the page stacks (the
// outside view, then each window's unchanging part with the module's
// gauges over it, window by window in drawing order), presses at screen
// pixels resolved to the topmost gauge, and windows shown or hidden from
// the page as the simulator's window keys do.
//
//   PanelScreen screen({path, {1024, 768}, "Rt_Zephel"}, host);
//   screen.layout_json();               // for the page
//   screen.window_png(0);               // Window00 without the module's gauges
//   const PanelHit hit = screen.press_target(512, 700);   // or BadRequest
//   screen.lay_out(new_host);           // after a reload: same windows
//   if (screen.check_files(host)) ...   // the panel.cfg edited: read again
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "file_watch.h"
#include "panel_facts.h"
#include "tools/zephel/panelcfg/screen.h"

namespace zephel::cli {

struct PanelSource {
    std::filesystem::path path;  // a panel.cfg or its folder
    ScreenSize screen;
    std::string module_name;     // the name panel.cfg lines give this module
};

class PanelScreen {
public:
    // Reads the panel.cfg. Throws Failure when there is none, or when it
    // has no [Window00] (the simulator would show no panel).
    PanelScreen(PanelSource source, Host& host);

    // Places the windows again for another host (a reloaded module), keeping
    // which windows the page shows.
    void lay_out(Host& host);

    // Reads the panel.cfg again when it, or a background bitmap it names,
    // changed and has kept still since the last look; true when the screen
    // changed. A file that no longer gives a panel leaves the last one up,
    // with the reason in status().
    bool check_files(Host& host);
    // The file shown, when it was read, how often again, and why not the last time.
    nlohmann::json status() const;

    const PanelCfg& cfg() const { return cfg_; }
    const PanelView& view() const { return view_; }
    ScreenFacts facts() const;
    // The screen, its windows (their parts on the screen, and where they
    // are placed) and where each gauge sits, in screen pixels.
    nlohmann::json layout_json() const;
    // Per gauge of the module (Linkage order): placed in some window.
    std::vector<bool> placed(const Host& host) const;

    void set_visible(int window, bool visible);

    // The page's layers, as PNG.
    std::string outside_png();
    std::string window_png(int window, Host& host);  // its part on the screen
    // The whole screen as `zephel panel --cfg` draws it.
    std::string snapshot_png(Host& host) const;

    // The module's gauge a press at screen pixel (x, y) reaches, at its own
    // pixel; a BadRequest saying what takes the press instead.
    PanelHit press_target(int x, int y) const;

private:
    PlacedWindow& window(int number);
    // Reads the panel.cfg; throws Failure when it gives no panel.
    PanelCfg read(Host& host) const;
    void take(PanelCfg cfg, Host& host);
    FileStamps stamps() const;  // the panel.cfg as named and as read, and its bitmaps

    PanelSource source_;
    PanelCfg cfg_;
    PanelView view_;
    std::map<int, bool> shown_;              // window number -> shown, as the page set it
    std::string outside_png_;
    std::map<int, std::string> window_pngs_;  // drawn once per layout

    FileWatch watch_;
    std::string loaded_at_;
    int reloads_ = 0;
    std::string error_;
};

// The panel sheet of every gauge, as `zephel panel` draws it, as PNG (what
// serve shows without a panel.cfg).
std::string panel_sheet_png(Host& host);

}  // namespace zephel::cli
