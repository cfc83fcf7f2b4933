#include "host/wine/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <mutex>

#include "host/backend.h"

namespace zephel::wine {

namespace {

using Clock = std::chrono::steady_clock;

// Writes all of `data`; a closed pipe gives false instead of SIGPIPE.
bool write_all(int fd, const uint8_t* data, size_t size) {
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            if (errno == EPIPE) {
                const timespec none{};
                sigtimedwait(&pipe_signal, nullptr, &none);
            }
            break;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

}  // namespace

HostProcess::HostProcess(const WineSetup& setup) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw HostError("cannot make a pipe for the Wine host program");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw HostError("cannot make a pipe for the Wine host program");
    }
    char error_file[] = "/tmp/zephel-wine-XXXXXX";
    errors_ = mkostemp(error_file, O_CLOEXEC);
    if (errors_ >= 0) unlink(error_file);

    std::vector<char*> argv = {const_cast<char*>(setup.wine.c_str()), const_cast<char*>(setup.host_program.c_str()),
                               nullptr};
    std::vector<char*> envp;
    for (const std::string& e : setup.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errors_ >= 0)
        posix_spawn_file_actions_adddup2(&actions, errors_, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int err = posix_spawn(&pid_, setup.wine.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_host_ = in[1];
    from_host_ = out[0];
    if (err != 0) {
        pid_ = -1;
        broken_ = "cannot start " + setup.wine + ": " + std::strerror(err);
        throw HostError(broken_);
    }
}

HostProcess::~HostProcess() {
    if (usable()) {
        try {
            request(wire::Request::Quit, wire::Writer(), 5000);
        } catch (const HostError&) {
        }
    }
    stop();
    if (to_host_ >= 0) close(to_host_);
    if (from_host_ >= 0) close(from_host_);
    if (errors_ >= 0) close(errors_);
}

bool HostProcess::reap(int* status) {
    if (pid_ <= 0) return true;
    const pid_t r = waitpid(pid_, status, WNOHANG);
    if (r == pid_) {
        pid_ = -1;
        return true;
    }
    return false;
}

// Waits a moment for the program to end by itself, then ends it.
void HostProcess::stop() {
    if (pid_ <= 0) return;
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (reap(&status)) return;
        usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string HostProcess::wine_said() const {
    if (errors_ < 0) return "";
    char buffer[2048];
    const off_t end = lseek(errors_, 0, SEEK_END);
    const off_t from = end > static_cast<off_t>(sizeof buffer) ? end - static_cast<off_t>(sizeof buffer) : 0;
    const ssize_t n = pread(errors_, buffer, sizeof buffer, from);
    std::string text = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "" : "; Wine said: " + text;
}

void HostProcess::fail(const std::string& why) {
    if (broken_.empty()) broken_ = why + wine_said();
    throw HostError(broken_);
}

HostProcess::Answer HostProcess::request(wire::Request request, const wire::Writer& payload, int timeout_ms) {
    if (!broken_.empty()) throw HostError(broken_);
    const std::vector<uint8_t> frame = payload.frame(static_cast<uint8_t>(request));
    if (!write_all(to_host_, frame.data(), frame.size())) {
        int status = 0;
        reap(&status);
        fail("the Win32 host program under Wine has ended");
    }
    return receive(timeout_ms);
}

HostProcess::Answer HostProcess::receive(int timeout_ms) {
    if (!broken_.empty()) throw HostError(broken_);
    // The reply: a length, then that many bytes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<uint8_t> got;
    size_t want = 4;
    bool have_length = false;
    while (got.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            kill(pid_, SIGKILL);
            stop();
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeout_ms / 1000.0);
            fail(std::string("did not return within ") + seconds +
                 " s; the Win32 host program under Wine was stopped");
        }
        pollfd p{from_host_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            int status = 0;
            if (reap(&status))
                fail("the Win32 host program under Wine ended (" +
                     (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit status " + std::to_string(WEXITSTATUS(status))) +
                     ")");
            continue;
        }
        uint8_t buffer[65536];
        const ssize_t n = read(from_host_, buffer, std::min(sizeof buffer, want - got.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int status = 0;
            for (int i = 0; i < 100 && !reap(&status); ++i) usleep(10000);
            fail("the Win32 host program under Wine ended without answering");
        }
        got.insert(got.end(), buffer, buffer + n);
        if (!have_length && got.size() == 4) {
            uint32_t length = 0;
            std::memcpy(&length, got.data(), 4);
            if (length == 0 || length > (256u << 20)) fail("the Win32 host program under Wine sent a malformed reply");
            want = 4 + length;
            have_length = true;
        }
    }
    Answer a;
    a.code = static_cast<wire::Reply>(got[4]);
    a.payload.assign(got.begin() + 5, got.end());
    return a;
}

namespace {

struct Pool {
    std::mutex lock;
    std::vector<std::unique_ptr<HostProcess>> idle;
};

Pool& pool() {
    static Pool p;  // destroyed at exit: each idle program is asked to end
    return p;
}

}  // namespace

std::unique_ptr<HostProcess> open_host_process(const WineSetup& setup, const std::string& module_windows_path,
                                               HostProcess::Answer& load) {
    std::unique_ptr<HostProcess> p;
    {
        std::lock_guard<std::mutex> hold(pool().lock);
        if (!pool().idle.empty()) {
            p = std::move(pool().idle.back());
            pool().idle.pop_back();
        }
    }
    if (!p) p = std::make_unique<HostProcess>(setup);
    load = p->request(wire::Request::Load, wire::Writer().str(module_windows_path), kLoadTimeoutMs);
    return p;
}

void return_host_process(std::unique_ptr<HostProcess> process) {
    if (!process || !process->usable()) return;
    std::lock_guard<std::mutex> hold(pool().lock);
    if (pool().idle.size() < 2) pool().idle.push_back(std::move(process));
}

}  // namespace zephel::wine
