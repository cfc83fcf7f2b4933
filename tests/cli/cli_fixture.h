// The zephel binary run as a separate process, the way users and scripts
// run it, in a fresh directory per test.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace zephel_cli_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // -1: killed (a signal, or the time-out below)
    std::string out, err;
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A fresh directory per test, removed afterwards.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) c = c == '/' ? '-' : c;
        dir_ = fs::temp_directory_path() / ("zephel-cli-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs zephel in the test's directory; `stdout_to` replaces the captured
    // standard output (e.g. /dev/full). A run that would block is ended by
    // the time-out and reported as killed.
    Outcome zephel(const std::vector<std::string>& args, const std::string& stdout_to = "") const {
        std::string cmd = "cd " + quoted(dir_.string()) + " && timeout -s KILL 60 " + quoted(ZEPHEL_EXE);
        for (const std::string& a : args) cmd += " " + quoted(a);
        cmd += " >" + quoted(stdout_to.empty() ? (dir_ / ".stdout").string() : stdout_to) + " 2>" +
               quoted((dir_ / ".stderr").string()) + " </dev/null";
        const int raw = std::system(cmd.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) && WEXITSTATUS(raw) != 137 ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir_ / ".stdout");
        r.err = slurp(dir_ / ".stderr");
        fs::remove(dir_ / ".stdout");
        fs::remove(dir_ / ".stderr");
        return r;
    }

    std::set<std::string> files() const { return files_in(dir_); }
    static std::set<std::string> files_in(const fs::path& dir) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }

    fs::path dir_;
};

// A resources directory with every bitmap, then one of them removed or spoilt.
inline fs::path copy_resources(const fs::path& to) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(ZEPHEL_RESOURCES))
        if (e.path().extension() == ".bmp") fs::copy_file(e.path(), to / e.path().filename());
    return to;
}

// The two ways zephel reaches the module: linked in, or the built .gau in
// the emulator.
inline std::vector<std::string> backend_args(bool emulated) {
    return emulated ? std::vector<std::string>{"--module", ZEPHEL_GAU_PATH} : std::vector<std::string>{};
}

inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace zephel_cli_test
