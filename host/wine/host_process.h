// One run of the Win32 host program under Wine, spoken to over pipes, and
// the pool that lets one such process serve many backends in turn.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/wine/protocol.h"
#include "host/wine/wine_environment.h"

namespace zephel::wine {

// Time allowed for Wine to start the host program (a cold start of Wine's
// server included), for a load (the module's library entry included), and
// for one request that runs no module code.
constexpr int kStartTimeoutMs = 10000;
constexpr int kLoadTimeoutMs = 5000;
constexpr int kRequestTimeoutMs = 5000;

class HostProcess {
public:
    // Starts `wine gau_host.exe` in a process group of its own and waits
    // until it says it is ready; throws HostError when it cannot start or
    // says nothing within kStartTimeoutMs. The protocol runs on pipes of its
    // own (descriptors 3 and 4); the program's standard output and error are
    // the module's, shown line by line on ours (show_output_as). The module's
    // path goes in a Load request, in UTF-8, never on the command line, where
    // Windows would read it in the ANSI code page and lose every character
    // outside it.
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
    // The step of batch number `batch` (wire::Request::Batch) whose call the
    // program began last, read after the batch failed: nothing when it began
    // none of that batch's calls.
    std::optional<uint32_t> call_under_way(uint32_t batch) const;

    bool usable() const { return pid_ > 0 && broken_.empty(); }
    // Usable, and still running (an idle one may have been ended from outside).
    bool alive();
    pid_t pid() const { return pid_; }
    // How the last failed request failed.
    enum class Failure { None, Ended, TimedOut, Malformed };
    Failure failure() const { return failure_; }
    // What the program's standard output and error show as from now on:
    // each line on our standard error as "LABEL: the module wrote: LINE",
    // at most kShownOutputBytes of them for each label.
    void show_output_as(const std::string& label);
    static constexpr size_t kShownOutputBytes = 16384;

private:
    pid_t pid_ = -1;
    int to_host_ = -1, from_host_ = -1, output_ = -1, lifeline_ = -1, errors_ = -1;
    int progress_ = -1;  // a file the program notes each call of a batch in (descriptor 6)
    std::string broken_;  // why the process can no longer be used
    Failure failure_ = Failure::None;
    std::string output_label_ = "the Wine host program", output_line_;
    size_t output_shown_ = 0;

    [[noreturn]] void fail(Failure failure, const std::string& why);
    std::string wine_said() const;  // the tail of what Wine wrote to standard error
    bool reap(int* status);
    void stop();
    void drain_output();       // shows what the module has written so far
    void show_output_line(const std::string& line);
};

// A host process with `module_windows_path` loaded, and the load's answer:
// one left idle by an earlier backend in this process if there is one, else
// a new one, its output shown as `label`'s. Give it back with
// return_host_process once the module is freed; idle processes are asked to
// end when the program exits. Throws HostError when the program does not
// start or the load does not answer within kLoadTimeoutMs (the process is
// then stopped; `failed` says how it failed).
std::unique_ptr<HostProcess> open_host_process(const WineSetup& setup, const std::string& module_windows_path,
                                               const std::string& label, HostProcess::Answer& load,
                                               HostProcess::Failure& failed);
void return_host_process(std::unique_ptr<HostProcess> process);

}  // namespace zephel::wine
