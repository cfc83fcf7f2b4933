// `zephel serve`: the panel live in a browser.
#pragma once

#include "tools/zephel/commands/commands.h"

namespace zephel::cli {

void add_serve_command(CLI::App& app, const CommonOptions& common);

}  // namespace zephel::cli
