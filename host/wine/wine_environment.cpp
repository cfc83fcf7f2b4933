/*
 * Finds the Wine loader, the Win32 host program and a private Wine prefix once per process, and
 * turns Linux paths into names Windows can use. wine_setup takes each piece from an environment
 * override or a default, holding a mutex while it does so. It builds the environment that every
 * Wine process gets, then has ensure_prefix create the prefix by running wineboot under a file
 * lock. A ready file marks a finished prefix, so later calls and other processes skip that work.
 * windows_path and windows_can_spell translate and vet paths for Wine's Z: drive, and
 * SpellableCopy copies a module whose path fails that check into a temporary folder it removes
 * when destroyed.
 */
#include "host/wine/wine_environment.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

#include "host/backend.h"
#include "host/gau/pe_image.h"
#include "host/regular_file.h"
#include "host/windows_text.h"

// The process environment, filtered by wine_environment into the environment of every Wine child.
extern char** environ;

namespace zephel::wine {

namespace fs = std::filesystem;

namespace {

// Written only after wineboot and the wineserver wait have succeeded, so its presence is the only
// test of a finished prefix, and a prefix left half made by a failed run is made again.
const char* kReadyMark = ".zephel-prefix-ready";

// An unset variable and one set to the empty string both give the fallback.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string find_on_path(const std::string& program) {
    // A name with a slash is used as given if it is executable. Otherwise each PATH entry is tried
    // in order, the first executable match wins, and "" means not found.
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
    const std::string path = env_or("PATH", "/usr/bin:/bin");
    size_t from = 0;
    // `from <= size` lets the entry after the last colon be tried. For PATH "/a::/b" this tries
    // /a, skips the empty middle entry because to == from, then tries /b.
    while (from <= path.size()) {
        const size_t to = std::min(path.find(':', from), path.size());
        const std::string candidate = path.substr(from, to - from) + "/" + program;
        if (to > from && access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return "";
}

// The caller's environment without a display or a prefix of its own, plus
// the private prefix, quiet debug channels and no Mono or Gecko prompts.
std::vector<std::string> wine_environment(const std::string& prefix) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Display variables are dropped so that Wine runs without one. Every WINE* variable goes
        // too, so the caller's settings cannot change the prefix or loader. HOME and XDG_* go so
        // that nothing reaches the user's home folder, and HOME is set again below inside the
        // prefix.
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.rfind("WINE", 0) == 0 || name == "HOME" ||
            name.rfind("XDG_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("WINEPREFIX=" + prefix);
    env.push_back("WINEARCH=win32");
    env.push_back("WINEDEBUG=-all");
    // No Mono or Gecko prompts, and no debugger: with winedbg disabled, a
    // process that faults ends at once instead of waiting on it.
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d");
    env.push_back("HOME=" + prefix + "/home");
    return env;
}

// Starts argv[0] by its path, with no PATH search. Standard input comes from /dev/null, and
// standard output and error are appended to `log`. Waits for the child and returns its exit
// status, or -1 when it could not start or did not exit normally.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard error shares standard output's open file, so both streams interleave in the one
    // log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status = 0;
    // The wait is retried on EINTR, so a signal arriving during it does not abandon the child.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Creates the prefix once; concurrent first users wait on the lock.
void ensure_prefix(const WineSetup& s) {
    // This check takes no lock, because the marker is written last and its presence means the
    // prefix is complete.
    if (fs::exists(fs::path(s.prefix) / kReadyMark)) return;
    std::error_code ec;
    fs::create_directories(fs::path(s.prefix).parent_path(), ec);
    const std::string lock_path = s.prefix + ".lock";
    // The lock file sits beside the prefix, so it can exist before the prefix folder does.
    // O_CLOEXEC keeps it out of the spawned Wine processes.
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) throw HostError("cannot create the Wine prefix lock " + lock_path);
    while (flock(lock, LOCK_EX) < 0 && errno == EINTR) {
    }
    // Closing the descriptor releases the flock on every return and throw below.
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{lock};
    // Checked again under the lock, because another process may have finished the prefix while
    // this one waited.
    if (fs::exists(fs::path(s.prefix) / kReadyMark)) return;  // made while we waited
    fs::create_directories(fs::path(s.prefix) / "home", ec);
    const std::string log = s.prefix + ".log";
    if (run({s.wine, "wineboot", "-i"}, s.env, log) != 0)
        throw HostError("wineboot -i failed creating the Wine prefix " + s.prefix + " (see " + log + ")");
    // Wait until the prefix's files are all written.
    const std::string wineserver = find_on_path("wineserver");
    // Its result is ignored, and when wineserver is not on PATH the check below still runs.
    if (!wineserver.empty()) run({wineserver, "-w"}, s.env, log);
    // A zero exit status from wineboot is not taken as enough: the prefix must also hold
    // system.reg.
    if (!fs::exists(fs::path(s.prefix) / "system.reg"))
        throw HostError("Wine left no prefix in " + s.prefix + " (see " + log + ")");
    // Written last. If writing it fails, the next first use only runs wineboot again.
    std::ofstream(fs::path(s.prefix) / kReadyMark) << "made by wineboot -i for zephel's Wine backend\n";
}

}  // namespace

std::string windows_path(const std::string& linux_path) {
    // Makes the path absolute and resolves . and .. by text alone, without following links, then
    // puts it under Z: with backslashes. For example, "/tmp/a/../b.gau" becomes "Z:\tmp\b.gau".
    std::string out = "Z:" + fs::absolute(linux_path).lexically_normal().string();
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}


bool windows_can_spell(const std::string& linux_path) {
    // Vets the same absolute, normalised path that windows_path would produce.
    const std::string path = fs::absolute(linux_path).lexically_normal().string();
    if (!is_utf8(path)) return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos)
            return false;
    // Iterating the path yields "/" first and then each name. The empty last part left by a
    // trailing slash, ".", and ".." are allowed, while "/data/v1./x" fails on "v1.".
    for (const fs::path& part : fs::path(path)) {
        const std::string name = part.string();
        if (name != "/" && !name.empty() && (name.back() == '.' || name.back() == ' ') && name != "." && name != "..")
            return false;
    }
    return true;
}

SpellableCopy::SpellableCopy(const std::string& linux_path) {
    // mkdtemp fills in the XXXXXX in place, which is why the folder name is held in a mutable
    // string.
    std::string folder = (fs::temp_directory_path() / "zephel-wine-XXXXXX").string();
    if (!::mkdtemp(folder.data())) throw HostError(linux_path + ": cannot make a folder for a copy Windows can open");
    folder_ = folder;
    // The copy is named module.gau whatever the source file was called.
    path_ = (fs::path(folder_) / "module.gau").string();
    std::error_code ec;
    // Any HostError from reading or writing removes the folder here, because a constructor that
    // throws never reaches the destructor.
    try {
        const std::vector<uint8_t> bytes = read_regular_file(linux_path, gau::MAX_MODULE_FILE, "module");
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) throw HostError(linux_path + ": cannot copy it to a name Windows can open");
    } catch (const HostError&) {
        fs::remove_all(folder_, ec);
        throw;
    }
}

SpellableCopy::~SpellableCopy() {
    // Errors go into ec, so destruction never throws.
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

namespace {

// gau_host.exe travels with zephel: beside the running program when it is
// there (an installed or copied zephel), else where this build made it.
std::string host_program_beside_this_program() {
    std::error_code ec;
    // /proc/self/exe links to the running executable. When it cannot be read, or nothing named
    // gau_host.exe sits beside it, the build's default is used.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / "gau_host.exe";
        if (fs::is_regular_file(beside, ec)) return beside.string();
    }
    return ZEPHEL_WINE_HOST_DEFAULT;
}

}  // namespace

const WineSetup& wine_setup() {
    static std::mutex lock;
    static WineSetup setup;
    static bool ready = false;
    // Concurrent first callers wait here for a single setup. A throw leaves ready false, so the
    // next call tries everything again. Only a complete setup is cached and returned by reference
    // for the rest of the process.
    std::lock_guard<std::mutex> hold(lock);
    if (ready) return setup;
    WineSetup s;
    s.wine = find_on_path(env_or("ZEPHEL_WINE", "wine"));
    if (s.wine.empty())
        throw HostError("Wine is not installed: no `" + env_or("ZEPHEL_WINE", "wine") +
                        "` on PATH; install Debian's wine and wine32:i386 (scripts/setup.sh does), or use "
                        "--loader emulator");
    s.host_program = env_or("ZEPHEL_WINE_HOST", host_program_beside_this_program());
    if (!fs::is_regular_file(s.host_program))
        throw HostError("the Win32 host program " + s.host_program +
                        " is missing; build it with `cmake --build --preset win32`");
    // Made absolute and normal so that the lock, log and marker paths derived from it do not
    // depend on the working folder.
    s.prefix = fs::absolute(env_or("ZEPHEL_WINEPREFIX", ZEPHEL_WINEPREFIX_DEFAULT)).lexically_normal().string();
    s.env = wine_environment(s.prefix);
    ensure_prefix(s);
    std::error_code ec;
    fs::create_directories(fs::path(s.prefix) / "home", ec);  // HOME, for a prefix made elsewhere
    setup = std::move(s);
    ready = true;
    return setup;
}

}  // namespace zephel::wine
