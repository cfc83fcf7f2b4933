// The sample panel folder `zephel panelcfg --out DIR` writes: a panel.cfg
// whose main window fills the lower half of the screen, with the nine
// gauges laid out as on the aircraft's instrument panel, and the window's
// background bitmap of panel metal with the instruments' cut-outs.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "tools/zephel/layout.h"
#include "tools/zephel/output/output_file.h"
#include "host/bitmap.h"
#include "tools/zephel/panelcfg/bitmaps.h"

namespace zephel::cli {

// The background bitmap's file name in the folder.
inline constexpr const char* kSampleBackgroundFile = "Rt_Zephel_panel.bmp";

struct SamplePanel {
    int width_mm = 0, height_mm = 0;  // size_mm: the window's units
    PanelLayout layout;               // every gauge, in those units
    std::string background_file;      // file= name
    Bitmap background;
    std::string cfg_text;             // the panel.cfg, CRLF lines
};

SamplePanel make_sample_panel(Host& host, const std::string& module_name);

// Where a sample panel folder goes, checked before the panel is made: DIR
// is an existing folder or made here (with any missing parents), its two
// files are outputs as careful as every other (none of them one of the
// run's `inputs`). A folder made here is removed again unless the files
// were written.
class SampleFolder {
public:
    explicit SampleFolder(std::filesystem::path dir, const InputFiles& inputs = {});
    ~SampleFolder();
    SampleFolder(const SampleFolder&) = delete;
    SampleFolder& operator=(const SampleFolder&) = delete;

    // Writes panel.cfg and the background, both or neither.
    void write(const SamplePanel& panel);

private:
    std::filesystem::path dir_;
    std::vector<std::filesystem::path> made_;  // folders this run made, outermost first
    std::unique_ptr<OutputFile> picture_, cfg_;
    bool written_ = false;
};

// SampleFolder(dir, ...).write(panel).
void write_sample_panel(const SamplePanel& panel, const std::filesystem::path& dir);

}  // namespace zephel::cli
