/*
 * Turns the command-line backend choice into an open Backend. A --module file runs under the x86
 * emulator or Wine's loader, and a --resources directory goes to a native backend reading bitmaps
 * from it. With neither, the plain native backend built into zephel is used. open_backend first
 * runs check_backend_choice, which rejects conflicting combinations before any file is touched.
 */
#include "backend_choice.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include "tools/zephel/output/errors.h"
#include "host/emu/emulated_backend.h"
#include "host/native_backend.h"
#include "host/regular_file.h"
#include "host/wine/wine_backend.h"

namespace zephel::cli {

namespace {

// A module file far larger than any gauge module is not one.
constexpr uint64_t kMaxModuleBytes = gau::MAX_MODULE_FILE;

}  // namespace

void add_loader_option(CLI::App& app, BackendChoice& choice) {
    // CLI11 rejects any --loader value other than "emulator" or "wine" while parsing.
    app.add_option("--loader", choice.loader,
                   "What runs the --module file: the x86 emulator (default), or Windows' own loader under Wine")
        ->check(CLI::IsMember({"emulator", "wine"}));
}

void check_backend_choice(const BackendChoice& choice) {
    // --module and --resources are mutually exclusive.
    if (!choice.module_path.empty() && !choice.resources_dir.empty())
        throw UsageError("--resources " + choice.resources_dir.string() + " with --module " + choice.module_path +
                         ": the module given draws from its own resources; leave out one of the two");
    // A loader other than the emulator only makes sense with a module file.
    if (choice.module_path.empty() && choice.loader != "emulator")
        throw UsageError("--loader " + choice.loader + " runs a built .gau: give it with --module PATH");
}

std::unique_ptr<Backend> open_backend(const BackendChoice& choice) {
    check_backend_choice(choice);
    if (!choice.module_path.empty()) {
        // Anything that exists goes to the loader, which names what it is
        // when it is no regular file (a directory, a FIFO, a device).
        struct stat st {};
        // stat only tests existence here. Non-regular files go on to check_regular_file so its
        // message can say what they are.
        if (::stat(choice.module_path.c_str(), &st) != 0)
            throw UsageError("--module " + choice.module_path +
                             ": no such file; give a built Rt_Zephel.gau (the win32 build's), or leave out "
                             "--module to use the module linked into zephel");
        try {
            check_regular_file(choice.module_path, kMaxModuleBytes, "module");
        } catch (const HostError& e) {
            throw UsageError(std::string("--module ") + e.what());
        }
        // The loader is already limited to "emulator" or "wine", so anything other than "wine"
        // gets the emulator.
        if (choice.loader == "wine") return std::make_unique<WineBackend>(choice.module_path);
        return std::make_unique<EmulatedBackend>(choice.module_path);
    }
    if (choice.resources_dir.empty()) return std::make_unique<NativeBackend>();
    std::error_code ec;
    // The error_code overload turns a failing check into "not a directory" instead of throwing.
    if (!std::filesystem::is_directory(choice.resources_dir, ec))
        throw UsageError("--resources " + choice.resources_dir.string() +
                         ": not a directory; give the directory that holds the XXXX.bmp bitmaps");
    return std::make_unique<NativeBackend>(choice.resources_dir);
}

}  // namespace zephel::cli
