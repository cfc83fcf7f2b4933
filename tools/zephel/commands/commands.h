// The workbench's subcommands. Each command lives in its own file and
// registers itself on the main command line with one add_*_command call from
// main.cpp; its callback does the work and reports trouble by throwing
// UsageError (exit status 2) or anything else (exit status 1).
//
// A new command: write tools/zephel/command_NAME.cpp with
// `void add_NAME_command(CLI::App& app, const CommonOptions& common)`,
// declare it here, add the file to zephel_cli and call it from main.cpp.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/zephel/backend_choice.h"

namespace zephel::cli {

// Options of the main command line that every subcommand may use.
struct CommonOptions {
    BackendChoice backend;
};

// --resources and --module.
void add_common_options(CLI::App& app, CommonOptions& common);

void add_inspect_command(CLI::App& app, const CommonOptions& common);
void add_render_command(CLI::App& app, const CommonOptions& common);
void add_panel_command(CLI::App& app, const CommonOptions& common);
void add_state_command(CLI::App& app, const CommonOptions& common);
void add_play_command(CLI::App& app, const CommonOptions& common);
void add_panelcfg_command(CLI::App& app, const CommonOptions& common);
void add_flightgear_command(CLI::App& app, const CommonOptions& common);

// Parses the command line, runs the chosen command's callback and turns
// every error into one "zephel: ..." line on stderr and the exit status.
int run_command_line(CLI::App& app, int argc, char** argv);

}  // namespace zephel::cli
