// The --module file that serve runs, loaded again when it changed and has
// kept still since the last look. The load runs on a thread beside the
// session, one at a time (a newer change waits for it, then supersedes it);
// until it is done the running module serves. A module that fails to load,
// or takes longer than the timeout, leaves the running one, with the message
// in status().
//
//   ModuleReload reload(choice, opener, std::chrono::seconds(60));
//   host = make_host(reload.load_first());
//   reload.check([&](ModuleReload::Loaded m) { swap m in, keeping the state; });
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "file_watch.h"
#include "host/host.h"
#include "tools/zephel/backend_choice.h"

namespace zephel::cli {

struct ModuleLoad;

class ModuleReload {
public:
    using Opener = std::function<std::unique_ptr<Backend>(const BackendChoice&)>;  // null: open_backend
    struct Loaded {
        std::unique_ptr<Backend> backend;
        std::unique_ptr<Host> host;
    };

    ModuleReload(BackendChoice choice, Opener opener, std::chrono::milliseconds timeout)
        : choice_(std::move(choice)), opener_(std::move(opener)), timeout_(timeout) {}

    // Opens the module on this thread; load_first() also notes the file as read.
    std::unique_ptr<Backend> open() const;
    std::unique_ptr<Backend> load_first();
    // A file to load again (not the module linked into zephel).
    bool reloadable() const { return !choice_.module_path.empty(); }
    // Modules swapped in so far: a module opened before the last swap is of an older file.
    int reloads() const { return reloads_; }

    // Looks at the load under way and at the file: hands a module whose load
    // is done to `swap_in`, then starts a load when the file changed.
    void check(const std::function<void(Loaded)>& swap_in);
    // The running module failed (the tick loop stopped): the status says so
    // until a module is installed.
    void report(std::string message) { error_ = std::move(message); }

    // Where from, when loaded, how often again, loading now, the last error.
    nlohmann::json status() const;

private:
    void start_load();
    void finish_load(const std::function<void(Loaded)>& swap_in);

    BackendChoice choice_;
    Opener opener_;
    std::chrono::milliseconds timeout_;
    FileWatch watch_;
    std::string loaded_at_;
    int reloads_ = 0;
    std::string error_;
    std::shared_ptr<ModuleLoad> load_;  // a module loading beside the session
    bool load_again_ = false;           // the file changed again meanwhile
};

}  // namespace zephel::cli
