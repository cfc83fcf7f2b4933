#include "module_reload.h"

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace zephel::cli {

namespace {

std::string seconds_text(std::chrono::milliseconds d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(d.count()) / 1000.0);
    return buf;
}

}  // namespace

// A module loading on its own thread; the thread fills it in and the
// session takes it from there under its lock.
struct ModuleLoad {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool overdue = false;  // the session gave up waiting (its own field)
    std::mutex mutex;      // guards the rest
    bool done = false;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<Host> host;
    std::string error;
};

std::unique_ptr<Backend> ModuleReload::open() const { return opener_ ? opener_(choice_) : open_backend(choice_); }

std::unique_ptr<Backend> ModuleReload::load_first() {
    std::unique_ptr<Backend> backend = open();
    if (reloadable()) watch_.read_at(stamp_files({choice_.module_path}));
    loaded_at_ = clock_time();
    return backend;
}

void ModuleReload::check(const std::function<void(Loaded)>& swap_in) {
    if (!reloadable()) return;
    finish_load(swap_in);
    const FileStamps now = stamp_files({choice_.module_path});
    if (now.front().size == static_cast<uintmax_t>(-1)) {
        error_ = choice_.module_path + " is gone; the last module that loaded keeps running";
        watch_.forget_change();
        return;
    }
    if (!watch_.settled_change(now)) return;
    if (load_) load_again_ = true;  // one load at a time: this file once the loader returns
    else start_load();
}

void ModuleReload::finish_load(const std::function<void(Loaded)>& swap_in) {
    if (!load_) return;
    Loaded loaded;
    std::string error;
    {
        std::lock_guard lock(load_->mutex);
        if (!load_->done) {
            if (!load_->overdue && std::chrono::steady_clock::now() - load_->started > timeout_) {
                load_->overdue = true;
                error_ = "not reloaded at " + clock_time() + ": the module did not load within " +
                         seconds_text(timeout_) +
                         " s (the last module that loaded keeps running; a newer file is loaded once the loader "
                         "gives up)";
            }
            return;
        }
        loaded = {std::move(load_->backend), std::move(load_->host)};
        error = load_->error;
    }
    const bool overdue = load_->overdue;
    load_.reset();
    if (load_again_) {  // superseded by a newer file
        load_again_ = false;
        loaded.host.reset();  // before the backend it runs on
        loaded.backend.reset();
        start_load();
        return;
    }
    if (overdue) return;  // given up on: its message stands
    if (!loaded.host) {
        error_ = "not reloaded at " + clock_time() + ": " + error + " (the last module that loaded keeps running)";
        return;
    }
    swap_in(std::move(loaded));
    ++reloads_;
    loaded_at_ = clock_time();
    error_.clear();
}

void ModuleReload::start_load() {
    auto load = std::make_shared<ModuleLoad>();
    try {
        // The thread keeps the load (and what it made) alive: a loader that
        // never returns outlives the session without holding it up.
        std::thread([load, opener = opener_, choice = choice_] {
            std::unique_ptr<Backend> backend;
            std::unique_ptr<Host> host;
            std::string error;
            try {
                backend = opener ? opener(choice) : open_backend(choice);
                host = std::make_unique<Host>(*backend);
            } catch (const std::exception& e) {
                host.reset();
                error = e.what();
            }
            std::lock_guard lock(load->mutex);
            load->backend = std::move(backend);
            load->host = std::move(host);
            load->error = error.empty() && !load->host ? "the module did not load" : error;
            load->done = true;
        }).detach();
    } catch (const std::system_error& e) {
        error_ = "not reloaded at " + clock_time() + ": no thread to load it on (" + e.what() + ")";
        return;
    }
    load_ = std::move(load);
}

nlohmann::json ModuleReload::status() const {
    return {{"path", reloadable() ? choice_.module_path : "linked into zephel"},
            {"reloadable", reloadable()},
            {"loaded_at", loaded_at_},
            {"reloads", reloads_},
            {"loading", load_ != nullptr},
            {"error", error_}};
}

}  // namespace zephel::cli
