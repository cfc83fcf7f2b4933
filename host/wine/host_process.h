// One run of the Win32 host program under Wine, spoken to over pipes, and
// the pool that lets one such process serve many backends in turn.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/wine/protocol.h"
#include "host/wine/wine_environment.h"

namespace zephel::wine {

class HostProcess {
public:
    // Starts `wine gau_host.exe`, which waits for requests; throws HostError
    // when it cannot start. The module's path goes in a Load request, in
    // UTF-8, never on the command line, where Windows would read it in the
    // ANSI code page and lose every character outside it.
    explicit HostProcess(const WineSetup& setup);
    ~HostProcess();  // asks the program to end, then makes sure it has
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    struct Answer {
        wire::Reply code;
        std::vector<uint8_t> payload;
    };
    // Sends one request and waits up to `timeout_ms` for its reply. Throws
    // HostError when the program died, said nothing in time (it is then
    // stopped) or answered out of turn; every later request throws too.
    Answer request(wire::Request request, const wire::Writer& payload, int timeout_ms);
    // Waits for the next reply without sending anything.
    Answer receive(int timeout_ms);

    bool usable() const { return pid_ > 0 && broken_.empty(); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int to_host_ = -1, from_host_ = -1, errors_ = -1;
    std::string broken_;  // why the process can no longer be used

    [[noreturn]] void fail(const std::string& why);
    std::string wine_said() const;  // the tail of what Wine wrote to standard error
    bool reap(int* status);
    void stop();
};

// A host process with `module_windows_path` loaded, and the load's answer:
// one left idle by an earlier backend in this process if there is one, else
// a new one. Give it back with return_host_process once the module is freed;
// idle processes are asked to end when the program exits.
std::unique_ptr<HostProcess> open_host_process(const WineSetup& setup, const std::string& module_windows_path,
                                               HostProcess::Answer& load);
void return_host_process(std::unique_ptr<HostProcess> process);

// Time allowed for a load (a cold Wine start included) and for one call.
constexpr int kLoadTimeoutMs = 120000;
constexpr int kRequestTimeoutMs = 30000;

}  // namespace zephel::wine
