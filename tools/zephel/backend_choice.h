// The one place where the workbench chooses how it reaches the module: the
// module linked into this program (the default), or a built Rt_Zephel.gau
// when --module names one, run in an x86 emulator (the default) or loaded
// by Windows' own loader under Wine (--loader wine).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/backend.h"

namespace CLI {
class App;
}

namespace zephel::cli {

struct BackendChoice {
    std::string module_path;                // --module: a built .gau; empty = the linked module
    std::filesystem::path resources_dir;    // --resources: bitmaps for the linked module; empty = built in
    std::string loader = "emulator";        // --loader: what runs the --module file, "emulator" or "wine"
};

// Adds --loader to the command line.
void add_loader_option(CLI::App& app, BackendChoice& choice);

// Throws UsageError for a choice that cannot be right (both --module and
// --resources).
void check_backend_choice(const BackendChoice& choice);

// Throws UsageError for a choice that cannot be honoured.
std::unique_ptr<Backend> open_backend(const BackendChoice& choice);

}  // namespace zephel::cli
