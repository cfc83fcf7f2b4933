// Modules that misbehave while Windows loads them, run as users run them
// (`zephel --module PATH --loader wine state ...`): each is reported by its
// file name within the load's deadline, a module's own output is shown
// without disturbing the workbench, and once zephel has ended nothing it
// started under Wine is left running.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/wine/wine_backend.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs zephel with `mark` in its environment, which every Wine process it
// starts inherits, so that they can be found afterwards.
Outcome zephel(const std::string& mark, const std::string& args, const fs::path& dir) {
    const std::string command = "ZEPHEL_TEST_RUN=" + mark + " '" + ZEPHEL_EXE + "' " + args + " >'" +
                                (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
}

// The processes whose environment holds `mark`, with their command lines,
// leaving out Wine's server and the services it runs for every program of
// the prefix (they end on their own once no program of it is left).
std::vector<std::string> still_running(const std::string& mark) {
    static const char* const kWineOwn[] = {"wineserver",   "services.exe", "winedevice.exe", "plugplay.exe",
                                           "explorer.exe", "svchost.exe",  "rpcss.exe",      "wineboot.exe",
                                           "winemenubuilder.exe"};
    std::vector<std::string> found;
    const std::string needle = "ZEPHEL_TEST_RUN=" + mark;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string environment = slurp(entry.path() / "environ");
        bool marked = false;
        for (size_t at = 0; at < environment.size();) {
            const std::string variable(environment.c_str() + at);
            marked = marked || variable == needle;
            at += variable.size() + 1;
        }
        if (!marked) continue;
        std::string command = slurp(entry.path() / "cmdline");
        for (char& c : command)
            if (c == '\0') c = ' ';
        bool wine_own = false;
        for (const char* name : kWineOwn) wine_own = wine_own || command.find(name) != std::string::npos;
        if (!wine_own) found.push_back(pid + ": " + command);
    }
    return found;
}

// The shipped file with its export name table (AddressOfNames) pointing far
// outside the image: Windows maps it, and its loader faults looking up a name.
std::string export_names_far_away(const fs::path& dir) {
    std::string file = slurp(ZEPHEL_GAU_PATH);
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    const uint32_t nt = u32(0x3C), opt = nt + 24;
    const uint16_t sections = static_cast<uint16_t>(u32(nt + 6)), opt_size = static_cast<uint16_t>(u32(nt + 20));
    const uint32_t exports = u32(opt + 96);
    for (uint32_t i = 0; i < sections; ++i) {
        const uint32_t s = opt + opt_size + 40 * i, rva = u32(s + 12), size = u32(s + 16), raw = u32(s + 20);
        if (exports < rva || exports >= rva + size) continue;
        const uint32_t far_away = 0x7FFFFFF0;
        std::memcpy(file.data() + raw + (exports - rva) + 32, &far_away, 4);
    }
    const fs::path path = dir / "bad exports.gau";
    std::ofstream(path, std::ios::binary) << file;
    return path.string();
}

// Waits up to 30 s (the watcher of the host program's lifeline ends just
// after zephel, by design) for every process marked `mark` to end; what is still running.
std::vector<std::string> left_after_waiting(const std::string& mark) {
    std::vector<std::string> left = still_running(mark);
    for (int i = 0; i < 300 && !left.empty(); ++i) {
        usleep(100000);
        left = still_running(mark);
    }
    return left;
}

struct HostileCase {
    const char* name;
    std::string module;  // empty: made by the test
    int status;
    std::vector<std::string> err_says;  // in stderr, each after the module's path
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class WineHostile : public ::testing::TestWithParam<HostileCase> {
protected:
    fs::path dir = fs::temp_directory_path() / ("zephel-wine-hostile-" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_P(WineHostile, IsReportedByFileAndLeavesNothingRunning) {
    const HostileCase& c = GetParam();
    const std::string module = c.module.empty() ? export_names_far_away(dir) : c.module;
    const std::string mark = std::to_string(getpid()) + "-" + c.name;
    const Outcome r = zephel(mark, "--module '" + module + "' --loader wine state Echo --set airspeed=3 --json", dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& says : c.err_says)
        EXPECT_NE(r.err.find(module + ": " + says), std::string::npos) << "missing \"" << says << "\" in: " << r.err;
    if (c.status == 0) {
        EXPECT_NE(r.out.find("\"token_value\": 3.0"), std::string::npos) << r.out;  // the report, unharmed
    }
    EXPECT_EQ(left_after_waiting(mark), std::vector<std::string>{});
}

const std::string kDir = HOSTILE_MODULE_DIR;

INSTANTIATE_TEST_SUITE_P(
    LibraryEntries, WineHostile,
    ::testing::Values(
        HostileCase{"NeverReturns", kDir + "/hostile_hang.gau", 1,
                    {"Windows did not finish loading it within 5 s: its library entry (DllMain) does not return"}},
        HostileCase{"EndsTheProcess", kDir + "/hostile_exit.gau", 1,
                    {"its library entry (DllMain) ended the process while Windows loaded it: the Win32 host "
                     "program under Wine ended (exit status 7)"}},
        HostileCase{"WritesToItsOutput", kDir + "/hostile_chatty.gau", 0,
                    {"the module wrote: hello from DllMain", "the module wrote: a warning on standard error",
                     "the module wrote: echo called"}},
        HostileCase{"StartsAProgramThatLingers", kDir + "/hostile_spawn.gau", 0, {}},
        HostileCase{"MakesTheLoaderFault", "", 1,
                    {"Windows' loader faulted in GetProcAddress, on the module's headers or export table: access "
                     "violation reading 0x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// zephel started with `mark` in its environment, one of its standard
// streams (1 or 2) read through a pipe; a failed check still leaves no
// zephel behind.
class MarkedZephel {
public:
    MarkedZephel(const std::string& mark, int stream, std::vector<std::string> args) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipe_ends[1], stream);
            close(pipe_ends[0]);
            setenv("ZEPHEL_TEST_RUN", mark.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(ZEPHEL_EXE)};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(ZEPHEL_EXE, argv.data());
            _exit(127);
        }
        close(pipe_ends[1]);
        from_ = pipe_ends[0];
    }
    ~MarkedZephel() {
        if (from_ >= 0) close(from_);
        if (kill(pid_, SIGKILL) == 0) waitpid(pid_, nullptr, 0);
    }
    // What the stream said up to and including `until` (or its end).
    std::string read_until(const std::string& until) {
        std::string said;
        char c;
        while (said.find(until) == std::string::npos && read(from_, &c, 1) == 1) said += c;
        close(from_);
        from_ = -1;
        return said;
    }
    // Sends the signal and waits for zephel to end.
    void end_by(int signal) {
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int from_ = -1;
};

// However zephel ends, what the module started ends too: on SIGTERM serve
// frees the module and stops the host program; on SIGINT or SIGKILL the
// host program's lifeline from zephel closes and it ends what it started.
class WineHostileSignal : public ::testing::TestWithParam<int> {};

TEST_P(WineHostileSignal, EndsWhatTheModuleStarted) {
    const int signal = GetParam();
    const std::string mark = std::to_string(getpid()) + "-signal-" + std::to_string(signal);
    MarkedZephel zephel(mark, 1, {"--module", kDir + "/hostile_spawn.gau", "--loader", "wine", "serve", "--port", "0"});
    // Serving: the module is loaded and has started its program.
    const std::string said = zephel.read_until("\n");
    ASSERT_NE(said.find("zephel serve: http://"), std::string::npos) << said;
    const std::vector<std::string> running = still_running(mark);
    ASSERT_TRUE(std::any_of(running.begin(), running.end(),
                            [](const std::string& p) { return p.find("linger.exe") != std::string::npos; }))
        << ::testing::PrintToString(running);

    zephel.end_by(signal);
    // A killed zephel cannot wait for its host program; it ends on its own.
    EXPECT_EQ(left_after_waiting(mark), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Zephel, WineHostileSignal, ::testing::Values(SIGTERM, SIGINT, SIGKILL),
                         [](const auto& info) { return std::string(strsignal(info.param)).substr(0, 4) + "_" +
                                                       std::to_string(info.param); });

// A zephel killed while Windows loads a module that never returns leaves
// nothing behind: the host program, busy in the library entry, still ends
// when its lifeline closes.
TEST(WineHostileKilled, WhileTheLibraryEntryLoops) {
    const std::string mark = std::to_string(getpid()) + "-killed-in-load";
    MarkedZephel zephel(mark, 2, {"--module", kDir + "/hostile_hang.gau", "--loader", "wine", "inspect"});
    const std::string said = zephel.read_until("looping for ever");
    zephel.end_by(SIGKILL);
    ASSERT_NE(said.find("the module wrote: looping for ever"), std::string::npos) << said;
    EXPECT_EQ(left_after_waiting(mark), std::vector<std::string>{});
}

// What is no module file is named as what it is, before Wine sees it.
TEST(WineBackendFile, WhatIsNoRegularFileIsNamed) {
    const fs::path dir = fs::temp_directory_path() / ("zephel-wine-file-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ASSERT_EQ(mkfifo((dir / "fifo.gau").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir / "device.gau");
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "fifo.gau").string(), "is a FIFO (named pipe), not a module"},
        {(dir / "device.gau").string(), "is a character device, not a module"},
        {dir.string(), "is a directory, not a module"},
    };
    for (const auto& [path, says] : cases) {
        try {
            zephel::WineBackend b(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const zephel::HostError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(path + ": " + says, 0), 0u) << e.what();
        }
    }
    fs::remove_all(dir);
}

}  // namespace
