// Reading an aircraft's panel.cfg, the FS2000 to FS2002 form (and the FS98
// `module.gauge` spelling), the way the simulator reads it:
//
//   [Window Titles]            Window00=Main Panel
//   [Window00]                 windows numbered from 00 up, read until the
//   file=panel.bmp             first missing number; the background bitmap
//   file_1024=panel_1024.bmp   is looked up in the panel folder (any case)
//   background_color=R,G,B     size_mm=W[,H]   position=0..8   visible=0|1
//   window_size=0.5,0.25       window_pos=0.0,0.75   window_size_ratio=1.0
//   ident=MAIN_PANEL
//   gauge00=Rt_Zephel!Compass, 10, 20, 70    gauges numbered from 00 up,
//                                            read until the first missing one
//   [fltsim] alias=c172\panel  the panel of another aircraft folder
//
// The file is Windows-1252 text (UTF-8 when it starts with a UTF-8
// byte-order mark), read into UTF-8. Section names and keys are matched
// whatever their case; `//` starts a comment; unknown sections and keys are kept and otherwise ignored. Every
// problem becomes one warning with the file, the line and what would be
// right; the reader never stops at one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/image.h"

namespace zephel::cli {

// Window and gauge numbers are read with up to four digits and written with
// two at least, as the simulator asks for them: Window07, Window112, gauge00.
constexpr int kMaxCfgNumber = 9999;
inline std::string cfg_number(int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", n);
    return digits;
}

struct CfgWarning {
    std::filesystem::path file;
    int line = 0;
    std::string message;
    // "FILE:LINE: warning: MESSAGE", the form editors jump to.
    std::string text() const;
};

// The module whose gauges a panel places, for checking gauge names.
struct ModuleGauges {
    std::string module;               // file name without .gau, e.g. "Rt_Zephel"
    std::vector<std::string> gauges;  // in Linkage order; the first is the module's default gauge
};

struct CfgEntry {
    std::string key;    // as written
    std::string value;  // trimmed, comment removed
    int line = 0;
};

struct CfgSection {
    std::string name;  // between the brackets, as written
    int line = 0;
    std::vector<CfgEntry> entries;
};

enum class GaugeOwner {
    ThisModule,  // a gauge of the module, found by its exact name
    Unknown,     // the module named, but no gauge of that name
    Foreign,     // another module's gauge
};

struct CfgGauge {
    int number = 0;  // NN of gaugeNN
    int line = 0;
    std::string module;   // as written, without a .gau ending
    std::string name;     // as written; empty when the line names only a module
    GaugeOwner owner = GaugeOwner::Foreign;
    std::string gauge;    // ThisModule: the module's gauge name
    int x = 0, y = 0;     // top-left, in the window's units
    std::optional<int> width, height;
    std::string label() const;  // "module!name" as the line names it
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct CfgBackground {
    std::string written;              // the file= value
    std::filesystem::path path;       // found in the panel folder; empty when missing
    std::shared_ptr<const Image> picture;  // decoded, shared by all naming the file; null when missing or not a bitmap
};

struct CfgWindow {
    int number = 0;
    int line = 0;
    std::string title;  // from [Window Titles]
    CfgBackground file, file_1024;
    std::optional<Rgb> background_color;
    std::optional<int> size_mm_width, size_mm_height;
    std::optional<int> position;                           // 0..8, screen grid
    std::optional<std::pair<double, double>> window_size;  // fractions of the screen
    std::optional<std::pair<double, double>> window_pos;
    double window_size_ratio = 1.0;
    bool visible = true;  // a window without visible= is shown
    std::string ident;
    std::vector<CfgGauge> gauges;  // gauge00 upwards
};

struct PanelCfg {
    std::filesystem::path file;    // the panel.cfg read, after any alias
    std::filesystem::path folder;  // where its bitmaps are found
    std::vector<CfgSection> sections;  // every section as written, known or not
    std::vector<CfgWindow> windows;    // Window00 upwards, up to the first gap
    std::vector<CfgWarning> warnings;
};

// Reads a panel.cfg, or the panel.cfg in a folder, following [fltsim]
// aliases. Throws Failure only when there is no panel.cfg to read at all.
PanelCfg read_panel_cfg(const std::filesystem::path& file_or_folder, const ModuleGauges& module);
// The same for text already read, as the panel.cfg at `file` (its folder
// is where bitmaps and aliases are looked for).
PanelCfg parse_panel_cfg(const std::string& text, const std::filesystem::path& file, const ModuleGauges& module);

// The name among `names` closest to `written` (case and '_' against ' '
// count little), for "did you mean" advice.
std::string nearest_name(const std::string& written, const std::vector<std::string>& names);

// Finds `relative` (UTF-8, either slash, any ASCII case, as Windows would)
// under `base`, whether the folder's names are UTF-8 or Windows-1252;
// empty when there is no such file or folder.
std::filesystem::path find_any_case(const std::filesystem::path& base, const std::string& relative);

// Every background bitmap the panel names, for watching: where it is found
// now, or where it would be when it is missing, so that its coming counts
// as a change.
std::vector<std::filesystem::path> background_files(const PanelCfg& cfg);

}  // namespace zephel::cli
