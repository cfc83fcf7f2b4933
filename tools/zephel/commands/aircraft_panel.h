// `zephel panel --cfg PATH` and `zephel panelcfg --out DIR`: the glue
// between the command line and the panel.cfg reader, layout and drawing.
#pragma once

#include <filesystem>
#include <string>

#include "host/host.h"
#include "tools/zephel/output/output_file.h"
#include "tools/zephel/panelcfg/screen.h"
#include "tools/zephel/panelcfg/sample_panel.h"

namespace zephel::cli {

// "1024x768" -> {1024, 768}; throws UsageError for anything else.
ScreenSize parse_screen_size(const std::string& text);

// The files `panel --cfg PATH` reads, so that its output is none of them:
// the panel.cfg and every file of its panel folder, and of an aliased
// folder, and every background bitmap.
void add_panel_cfg_inputs(const std::filesystem::path& cfg, InputFiles& inputs);

// Reads the panel, prints each warning to stderr (FILE:LINE: warning: ...)
// and a line per window to stdout, and writes the screen as a PNG. Runs
// the host's gauges in their current state. Warnings do not fail the run.
void draw_panel_cfg(Host& host, const std::string& module_name, const std::filesystem::path& cfg, ScreenSize screen,
                   OutputFile& output);

// Makes the sample panel and writes it to `folder` (checked beforehand),
// and says what it wrote.
void write_sample_panel_folder(Host& host, const std::string& module_name, SampleFolder& folder,
                               const std::filesystem::path& dir);

}  // namespace zephel::cli
