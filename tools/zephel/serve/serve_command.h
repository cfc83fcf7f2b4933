// `zephel serve`: the panel live in a browser.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/zephel/backend_choice.h"

namespace zephel::cli {

// Registers the subcommand; `backend` is read when it runs (the main
// command line's --module and --resources).
void add_serve_command(CLI::App& app, const BackendChoice& backend);

}  // namespace zephel::cli
