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

namespace {

// A copy of `fd` at 10 or above, so that placing the copies at 0 to 5 in
// the child cannot overwrite one still to be placed.
int high_copy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 10); }

struct Fds {
    std::vector<int> fds;
    ~Fds() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    int keep(int fd) {
        fds.push_back(fd);
        return fd;
    }
};

std::string ended(int status) {
    return "the Win32 host program under Wine ended (" +
           (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status))) +
           ")";
}

// A small Linux process that outlives zephel by as long as it takes to end
// the host program once zephel is gone, however it went (SIGKILL included):
// it waits for the lifeline's end of file. The host program watches the same
// pipe from inside Windows, but a library entry that never returns can hold
// Windows' locks that watch needs; this one needs nothing. What the module
// started ends with the host program, through its Windows job. Only the
// program itself is ended, never its process group: the Wine server of the
// prefix may have been started in that group, and other programs of the
// prefix need it. Forked twice, so that nobody has to wait for it, and only
// async-signal-safe calls after the fork.
void watch_lifeline_from_linux(int lifeline_read_end, pid_t host) {
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        if (fork() != 0) _exit(0);
        setpgid(0, 0);  // out of the terminal's group: Ctrl-C is zephel's to handle
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (lifeline_read_end > 0) close_range(0, static_cast<unsigned>(lifeline_read_end) - 1, 0);
        close_range(static_cast<unsigned>(lifeline_read_end) + 1, ~0u, 0);
        char byte;
        for (;;) {
            const ssize_t got = read(lifeline_read_end, &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR)) break;
        }
        kill(host, SIGKILL);
        _exit(0);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

HostProcess::HostProcess(const WineSetup& setup) {
    int requests[2], replies[2], output[2], lifeline[2];
    Fds made;  // every descriptor the child gets; closed here once it has them
    auto make_pipe = [&](int (&p)[2]) {
        if (pipe2(p, O_CLOEXEC) != 0) throw HostError("cannot make a pipe for the Win32 host program under Wine");
        made.keep(p[0]);
        made.keep(p[1]);
    };
    make_pipe(requests);
    make_pipe(replies);
    make_pipe(output);
    make_pipe(lifeline);
    char error_file[] = "/tmp/zephel-wine-XXXXXX";
    errors_ = mkostemp(error_file, O_CLOEXEC);
    if (errors_ >= 0) unlink(error_file);
    char progress_file[] = "/tmp/zephel-wine-XXXXXX";
    progress_ = mkostemp(progress_file, O_CLOEXEC);
    if (progress_ >= 0) {
        unlink(progress_file);
        // As long as the host program maps it, so that its first note lands in the file.
        if (ftruncate(progress_, sizeof(wire::BatchProgress)) != 0) {
            close(progress_);
            progress_ = -1;
        }
    }

    // The child's descriptors: 0 nothing, 1 and 2 the module's output (Wine
    // sends its own messages to 2 before the host program moves the
    // module's standard error), 3 requests, 4 replies, 5 the lifeline, 6
    // the batch's progress.
    const int in3 = made.keep(high_copy(requests[0])), out4 = made.keep(high_copy(replies[1]));
    const int out1 = made.keep(high_copy(output[1])), life5 = made.keep(high_copy(lifeline[0]));
    const int err2 = errors_ >= 0 ? made.keep(high_copy(errors_)) : -1;
    const int progress6 = progress_ >= 0 ? made.keep(high_copy(progress_)) : -1;
    if (in3 < 0 || out4 < 0 || out1 < 0 || life5 < 0 || progress6 < 0) {
        for (int fd : {errors_, progress_})
            if (fd >= 0) close(fd);
        throw HostError("cannot pass pipes to the Win32 host program under Wine");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out1, 1);
    if (err2 >= 0)
        posix_spawn_file_actions_adddup2(&actions, err2, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, in3, 3);
    posix_spawn_file_actions_adddup2(&actions, out4, 4);
    posix_spawn_file_actions_adddup2(&actions, life5, 5);
    posix_spawn_file_actions_adddup2(&actions, progress6, 6);
    // A group of its own, so that Ctrl-C at a terminal is ours to handle, and
    // signals as a fresh program has them (serve blocks some in its threads).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv = {const_cast<char*>(setup.wine.c_str()), const_cast<char*>(setup.host_program.c_str()),
                               nullptr};
    std::vector<char*> envp;
    for (const std::string& e : setup.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int err = posix_spawn(&pid_, setup.wine.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Ours to keep: the ends the child does not use.
    to_host_ = fcntl(requests[1], F_DUPFD_CLOEXEC, 0);
    from_host_ = fcntl(replies[0], F_DUPFD_CLOEXEC, 0);
    output_ = fcntl(output[0], F_DUPFD_CLOEXEC, 0);
    lifeline_ = fcntl(lifeline[1], F_DUPFD_CLOEXEC, 0);
    if (err == 0) watch_lifeline_from_linux(lifeline[0], pid_);
    if (output_ >= 0) fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
    try {
        if (err != 0) {
            pid_ = -1;
            broken_ = "cannot start " + setup.wine + ": " + std::strerror(err);
            throw HostError(broken_);
        }
        try {
            receive(kStartTimeoutMs);  // ready
        } catch (const HostError&) {
            broken_ = failure_ == Failure::TimedOut
                          ? "Wine did not start the Win32 host program " + setup.host_program + " within " +
                                std::to_string(kStartTimeoutMs / 1000) + " s; it was stopped"
                          : "Wine did not start the Win32 host program " + setup.host_program + " (" + broken_ + ")";
            throw HostError(broken_);
        }
    } catch (const HostError&) {
        stop();
        drain_output();
        for (int fd : {to_host_, from_host_, output_, lifeline_, errors_, progress_})
            if (fd >= 0) close(fd);
        throw;
    }
}

HostProcess::~HostProcess() {
    if (usable()) {
        try {
            request(wire::Request::Quit, wire::Writer(), kRequestTimeoutMs);
        } catch (const HostError&) {
        }
    }
    stop();
    drain_output();
    if (!output_line_.empty()) show_output_line(output_line_);
    for (int fd : {to_host_, from_host_, output_, lifeline_, errors_, progress_})
        if (fd >= 0) close(fd);
}

std::optional<uint32_t> HostProcess::call_under_way(uint32_t batch) const {
    wire::BatchProgress p{};
    if (progress_ < 0 || pread(progress_, &p, sizeof p, 0) != static_cast<ssize_t>(sizeof p) || p.batch != batch)
        return std::nullopt;
    return p.step;
}

void HostProcess::show_output_as(const std::string& label) {
    drain_output();
    if (!output_line_.empty()) show_output_line(output_line_);
    output_line_.clear();
    output_label_ = label;
    output_shown_ = 0;
}

void HostProcess::show_output_line(const std::string& line) {
    if (output_shown_ > kShownOutputBytes) return;
    output_shown_ += line.size() + 1;
    std::string shown;
    for (const char c : line)
        shown += (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F ? '?' : c;
    if (output_shown_ > kShownOutputBytes)
        std::fprintf(stderr, "%s: more output from the module is not shown\n", output_label_.c_str());
    else
        std::fprintf(stderr, "%s: the module wrote: %s\n", output_label_.c_str(), shown.c_str());
}

void HostProcess::drain_output() {
    if (output_ < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                if (!output_line_.empty() && output_line_.back() == '\r') output_line_.pop_back();
                show_output_line(output_line_);
                output_line_.clear();
            } else if (output_line_.size() < 1000) {
                output_line_ += buffer[i];
            }
        }
    }
}

bool HostProcess::alive() {
    int status = 0;
    return usable() && !reap(&status);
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
    // The lifeline ends first, while the program cannot yet have been reaped,
    // so that its watcher never signals a process id used again.
    if (lifeline_ >= 0) {
        close(lifeline_);
        lifeline_ = -1;
    }
    if (pid_ <= 0) return;
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (reap(&status)) return;
        usleep(10000);
    }
    kill(pid_, SIGKILL);  // what the module started ends with it, through its Windows job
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

void HostProcess::fail(Failure failure, const std::string& why) {
    if (broken_.empty()) {
        broken_ = why + wine_said();
        failure_ = failure;
    }
    throw HostError(broken_);
}

HostProcess::Answer HostProcess::request(wire::Request request, const wire::Writer& payload, int timeout_ms) {
    if (!broken_.empty()) throw HostError(broken_);
    const std::vector<uint8_t> frame = payload.frame(static_cast<uint8_t>(request));
    if (!write_all(to_host_, frame.data(), frame.size())) {
        int status = 0;
        reap(&status);
        fail(Failure::Ended, "the Win32 host program under Wine has ended");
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
            if (pid_ > 0) kill(pid_, SIGKILL);
            stop();
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeout_ms / 1000.0);
            fail(Failure::TimedOut,
                 std::string("did not return within ") + seconds + " s; the Win32 host program under Wine was stopped");
        }
        pollfd p[2] = {{from_host_, POLLIN, 0}, {output_, POLLIN, 0}};
        const int ready = poll(p, output_ >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 100)));
        if (ready < 0 && errno == EINTR) continue;
        if (output_ >= 0 && p[1].revents) drain_output();
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            // Nothing to read: a program the module started may hold the
            // reply pipe open, so the host program's end shows only here.
            int status = 0;
            if (reap(&status)) fail(Failure::Ended, ended(status));
            continue;
        }
        uint8_t buffer[65536];
        const ssize_t n = read(from_host_, buffer, std::min(sizeof buffer, want - got.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int status = 0;
            bool reaped = false;
            for (int i = 0; i < 100 && !(reaped = reap(&status)); ++i) usleep(10000);
            fail(Failure::Ended, reaped ? ended(status) : "the Win32 host program under Wine ended without answering");
        }
        got.insert(got.end(), buffer, buffer + n);
        if (!have_length && got.size() == 4) {
            uint32_t length = 0;
            std::memcpy(&length, got.data(), 4);
            if (length == 0 || length > (256u << 20))
                fail(Failure::Malformed, "the Win32 host program under Wine sent a malformed reply");
            want = 4 + length;
            have_length = true;
        }
    }
    Answer a;
    a.code = static_cast<wire::Reply>(got[4]);
    a.payload.assign(got.begin() + 5, got.end());
    if (a.code == wire::Reply::Ending) {
        broken_ = "the Win32 host program under Wine ended after a fault it reported";
        failure_ = Failure::Ended;
    }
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
                                               const std::string& label, HostProcess::Answer& load,
                                               HostProcess::Failure& failed) {
    std::unique_ptr<HostProcess> p;
    {
        std::lock_guard<std::mutex> hold(pool().lock);
        while (!p && !pool().idle.empty()) {
            p = std::move(pool().idle.back());
            pool().idle.pop_back();
            if (!p->alive()) p.reset();  // a load must not be blamed for an end it did not cause
        }
    }
    failed = HostProcess::Failure::None;
    if (!p) p = std::make_unique<HostProcess>(setup);
    p->show_output_as(label);
    try {
        load = p->request(wire::Request::Load, wire::Writer().str(module_windows_path), kLoadTimeoutMs);
    } catch (const HostError&) {
        failed = p->failure();
        throw;
    }
    return p;
}

void return_host_process(std::unique_ptr<HostProcess> process) {
    if (!process || !process->usable()) return;
    process->show_output_as("the Wine host program");
    std::lock_guard<std::mutex> hold(pool().lock);
    if (pool().idle.size() < 2) pool().idle.push_back(std::move(process));
}

}  // namespace zephel::wine
