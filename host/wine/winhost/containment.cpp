/*
 * Keeps the Win32 host program from outliving the workbench or leaving processes behind, and ends
 * it on an unhandled fault. contain_child_processes puts the process in a kill-on-close job, and
 * end_other_processes terminates the job's other members. end_with starts a thread that blocks
 * reading a pipe and, when reading stops, ends the job's other processes and then this one.
 * end_on_unhandled_exception installs a filter that reports through a saved callback and
 * terminates. The job handle and the callback are file-wide state set by these calls.
 */
#include "containment.h"

#include <stdio.h>

namespace {

HANDLE g_job = nullptr;
void (*g_report)(const std::string&) = nullptr;

std::string hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// "ntdll.dll+0x1234" for an address inside a loaded module.
std::string where(const void* address) {
    // Finds the module holding the address without adding a reference. An address in no module is
    // shown as bare hex.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return hex(reinterpret_cast<uint32_t>(address));
    char name[MAX_PATH] = {};
    GetModuleFileNameA(module, name, sizeof name);
    const char* base = name;
    // Keeps only the file name after the last separator. The offset is the address minus the
    // module's base, so 0x7BC01234 in a module at 0x7BC00000 gives "+0x00001234".
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    return hex(reinterpret_cast<uint32_t>(address)) + " (" + base + "+" +
           hex(reinterpret_cast<uint32_t>(address) - reinterpret_cast<uint32_t>(module)) + ")";
}

LONG WINAPI on_unhandled(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    std::string what = "exception " + hex(r->ExceptionCode) + " at " + where(r->ExceptionAddress);
    // ExceptionInformation[0] is 1 for a write, 8 for an execute and anything else is treated as a
    // read. ExceptionInformation[1] is the address touched.
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
        what = std::string("access violation ") +
               (r->ExceptionInformation[0] == 1 ? "writing" : r->ExceptionInformation[0] == 8 ? "executing" : "reading") +
               " " + hex(r->ExceptionInformation[1]) + " at " + where(r->ExceptionAddress);
    if (g_report) g_report(what);
    TerminateProcess(GetCurrentProcess(), 4);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void contain_child_processes() {
    g_job = CreateJobObjectW(nullptr, nullptr);
    // Without a job nothing is contained, and end_other_processes then returns 0.
    if (!g_job) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(g_job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(g_job, GetCurrentProcess());
}

unsigned end_other_processes() {
    // Room for 256 ids: the list structure holds one and 255 more follow it.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[255];
    } ids{};
    if (!g_job || !QueryInformationJobObject(g_job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) return 0;
    unsigned ended = 0;
    const ULONG_PTR self = GetCurrentProcessId();
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 256; ++i) {
        if (ids.list.ProcessIdList[i] == self) continue;
        HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(ids.list.ProcessIdList[i]));
        if (!p) continue;
        if (TerminateProcess(p, 1)) ++ended;
        // Waits up to two seconds for each process to end before closing its handle.
        WaitForSingleObject(p, 2000);
        CloseHandle(p);
    }
    return ended;
}

namespace {

struct Lifeline {
    HANDLE pipe;
    HANDLE running;  // set once the watching thread runs
};

DWORD WINAPI watch_lifeline(void* argument) {
    // Copied before the event is set, so the thread relies on nothing end_with does afterwards.
    const Lifeline lifeline = *static_cast<Lifeline*>(argument);
    SetEvent(lifeline.running);
    char byte;
    DWORD got = 0;
    // Returns when the other end closes or a read brings no bytes. Any bytes that do arrive are
    // discarded.
    while (ReadFile(lifeline.pipe, &byte, 1, &got, nullptr) && got > 0) {
    }
    end_other_processes();
    TerminateProcess(GetCurrentProcess(), 5);
    return 0;
}

}  // namespace

void end_with(HANDLE pipe) {
    // A new thread starts only once it may take the loader's lock, and a
    // library entry that never returns holds that lock for ever: the watch
    // must be running before any module is loaded, or it never would.
    static Lifeline lifeline;
    // A manual-reset event. If it cannot be created, the wait below is skipped.
    lifeline = {pipe, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = CreateThread(nullptr, 64 * 1024, watch_lifeline, &lifeline, 0, nullptr);
    if (!thread) return;
    // Waits at most ten seconds. Closing the handle leaves the thread watching.
    if (lifeline.running) WaitForSingleObject(lifeline.running, 10000);
    CloseHandle(thread);
}

void end_on_unhandled_exception(void (*report)(const std::string& what)) {
    g_report = report;
    SetUnhandledExceptionFilter(on_unhandled);
}
