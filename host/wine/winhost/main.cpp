// gau_host.exe: does with a gauge module what the simulator does, under
// Windows' own loader, and answers the workbench's requests
// (host/wine/protocol.h) on two pipes of its own: requests on file
// descriptor 3, replies on 4. Standard output and standard error are the
// module's: whatever it (or a program it starts) writes there never mixes
// with the replies. The first reply, unasked, says the program is ready.
// When descriptor 5, the lifeline, reaches its end (the workbench is gone),
// the program ends, and every program the module started with it. Before
// each call of a batch it notes the call in the file on descriptor 6.
//
//   wine gau_host.exe 3<requests 4>replies 5<lifeline 6<>progress
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "containment.h"
#include "guard.h"
#include "windows_view.h"

using namespace zephel::wire;

namespace {

HANDLE g_in, g_out;     // the protocol's pipes
volatile BatchProgress* g_progress;  // the batch's progress, a view of the file on descriptor 6
HANDLE g_error;         // Wine's own standard error, for what cannot be a reply
DWORD g_main_thread;
const char* volatile g_loading = nullptr;  // the loader step under way, during a Load

struct Module {
    HMODULE handle = nullptr;
    std::wstring path;  // as Windows reports it
} g_module;

bool read_exact(void* out, DWORD size) {
    auto* p = static_cast<uint8_t*>(out);
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(g_in, p, size, &got, nullptr) || got == 0) return false;
        p += got;
        size -= got;
    }
    return true;
}

void send(Reply code, const Writer& payload) {
    const std::vector<uint8_t> frame = payload.frame(static_cast<uint8_t>(code));
    const uint8_t* p = frame.data();
    DWORD left = static_cast<DWORD>(frame.size());
    while (left > 0) {
        DWORD wrote = 0;
        if (!WriteFile(g_out, p, left, &wrote, nullptr) || wrote == 0) ExitProcess(3);
        p += wrote;
        left -= wrote;
    }
}

// Answers a request with what went wrong; the program goes on.
bool refuse(const std::string& why) {
    send(Reply::Refused, Writer().str(why));
    return true;
}

std::string hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Every byte of [address, address + size) committed and readable (or writable).
bool accessible(uint32_t address, uint32_t size, bool write) {
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (size == 0) return true;
    if (address + size < address) return false;
    for (uint32_t at = address; at < address + size;) {
        MEMORY_BASIC_INFORMATION m{};
        if (!VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m)) return false;
        if (m.State != MEM_COMMIT || (m.Protect & PAGE_GUARD) || !(m.Protect & (write ? writable : readable)))
            return false;
        const uint32_t end = reinterpret_cast<uint32_t>(m.BaseAddress) + m.RegionSize;
        if (end <= at) return false;
        at = end;
    }
    return true;
}

void load(const std::string& path) {
    if (g_module.handle) {
        refuse("a module is loaded already");
        return;
    }
    g_loading = "LoadLibrary";
    HMODULE h = LoadLibraryW(widen(path).c_str());
    g_loading = "GetProcAddress";
    struct Done {
        ~Done() { g_loading = nullptr; }
    } done;
    if (!h) {
        refuse("Windows refused to load it (LoadLibrary): " + windows_error(GetLastError()));
        return;
    }
    auto fail = [&](const std::string& why) {
        FreeLibrary(h);
        refuse(why);
    };
    const auto linkage = reinterpret_cast<uint32_t>(GetProcAddress(h, "Linkage"));
    const auto import_table = reinterpret_cast<uint32_t>(GetProcAddress(h, "ImportTable"));
    const auto ordinal1 = reinterpret_cast<uint32_t>(GetProcAddress(h, MAKEINTRESOURCEA(1)));
    const auto ordinal2 = reinterpret_cast<uint32_t>(GetProcAddress(h, MAKEINTRESOURCEA(2)));
    if (!linkage) return fail("GetProcAddress finds no Linkage: the module does not export it");
    if (!import_table) return fail("GetProcAddress finds no ImportTable: the module does not export it");
    if (ordinal1 != import_table)
        return fail("ordinal 1 gives " + hex(ordinal1) + ", not ImportTable at " + hex(import_table));
    if (ordinal2 != linkage) return fail("ordinal 2 gives " + hex(ordinal2) + ", not Linkage at " + hex(linkage));

    auto* base = reinterpret_cast<const uint8_t*>(h);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const uint32_t entry = nt->OptionalHeader.AddressOfEntryPoint;
    wchar_t name[MAX_PATH * 2] = {};
    GetModuleFileNameW(h, name, MAX_PATH * 2);

    g_module.handle = h;
    g_module.path = name;
    guard_module(h);

    Writer w;
    w.u32(reinterpret_cast<uint32_t>(h)).u32(nt->OptionalHeader.SizeOfImage);
    w.u32(entry ? reinterpret_cast<uint32_t>(h) + entry : 0).u32(linkage).u32(import_table).u32(services_table_address());
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    w.u32(nt->FileHeader.NumberOfSections);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
        w.str(std::string(reinterpret_cast<const char*>(s->Name), strnlen(reinterpret_cast<const char*>(s->Name), 8)));
        w.u32(s->VirtualAddress).u32(s->Misc.VirtualSize).u32(s->Characteristics);
    }
    w.str(narrow(g_module.path));
    send(Reply::Ok, w);
}

// A Write request's payload: false and why when the memory is not writable.
bool write_memory(Reader& r, std::string& why) {
    const uint32_t address = r.u32();
    const std::vector<uint8_t> bytes = r.block();
    const auto size = static_cast<uint32_t>(bytes.size());
    if (!open_for_write(address, size) && !accessible(address, size, true)) {
        why = std::to_string(bytes.size()) + " bytes at " + hex(address) + " are not writable memory";
        return false;
    }
    memcpy(reinterpret_cast<void*>(address), bytes.data(), bytes.size());
    return true;
}

// A Call request's payload: the call reply into `w`; `breached` when the
// call broke the calling contract.
bool make_call(Reader& r, Writer& w, bool& breached, std::string& why, bool stay_guarded = false) {
    if (!g_module.handle) {
        why = "no module is loaded";
        return false;
    }
    const auto kind = static_cast<gau::CallKind>(r.u8());
    const uint32_t routine = r.u32(), count = r.u32();
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count && i < 4; ++i) values.push_back(r.u32());
    const CallOutcome o = guarded_call(g_module.handle, kind, routine, values, stay_guarded);
    w.u32(o.eax).u64(o.st0_bits).u32(static_cast<uint32_t>(o.services.size()));
    for (const ServiceRecord& s : o.services) w.u32(static_cast<uint32_t>(s.index)).u32(s.first).u32(s.second);
    w.u32(static_cast<uint32_t>(o.breaches.size()));
    for (const gau::BreachRecord& b : o.breaches)
        w.u32(static_cast<uint32_t>(b.kind)).u32(b.a).u32(b.b).u32(b.c).u32(b.d).u32(b.e);
    breached = !o.breaches.empty();
    return true;
}

// Notes the call about to be made where the workbench finds it should the
// call never return: in memory shared with the file, so no system call.
void note_progress(uint32_t batch, uint32_t step) {
    g_progress->batch = batch;
    g_progress->step = step;
}

// The steps of a batch in order, up to the first refused one or the first
// call that broke the contract; one reply for them all.
void batch(Reader& r) {
    const uint32_t number = r.u32(), count = r.u32();
    Writer w;
    w.u32(0);
    uint32_t made = 0;
    for (uint32_t i = 0; i < count && i < kBatchStepLimit && r.ok; ++i) {
        const auto code = static_cast<StepCode>(r.u8());
        Writer reply;
        std::string why = "unknown step " + std::to_string(static_cast<int>(code));
        bool ok = false, breached = false;
        if (code == StepCode::Write) {
            ok = write_memory(r, why);
        } else if (code == StepCode::Call) {
            note_progress(number, i);
            ok = make_call(r, reply, breached, why, true);
        }
        if (ok)
            w.u8(0).raw(reply.bytes.data(), reply.bytes.size());
        else
            w.u8(1).str(why);
        ++made;
        if (!ok || breached) break;
    }
    guard_writes_end();
    memcpy(w.bytes.data(), &made, 4);
    send(Reply::Ok, w);
}

bool handle(Request request, Reader& r) {
    switch (request) {
        case Request::Load: load(r.str()); return true;
        case Request::Free:
            if (g_module.handle && !FreeLibrary(g_module.handle)) return refuse("FreeLibrary: " + windows_error(GetLastError()));
            g_module = {};
            guard_module(nullptr);
            send(Reply::Ok, Writer().u32(end_other_processes()));
            return true;
        case Request::Read: {
            const uint32_t address = r.u32(), size = r.u32();
            if (!accessible(address, size, false))
                return refuse(std::to_string(size) + " bytes at " + hex(address) + " are not readable memory");
            send(Reply::Ok, Writer().raw(reinterpret_cast<const void*>(address), size));
            return true;
        }
        case Request::Write: {
            std::string why;
            if (!write_memory(r, why)) return refuse(why);
            send(Reply::Ok, Writer());
            return true;
        }
        case Request::Call: {
            Writer w;
            std::string why;
            bool breached = false;
            if (!make_call(r, w, breached, why)) return refuse(why);
            send(Reply::Ok, w);
            return true;
        }
        case Request::Batch: batch(r); return true;
        case Request::Bitmap: {
            std::vector<uint8_t> bytes;
            const bool found = g_module.handle && bitmap_resource(g_module.handle, r.u32(), bytes);
            send(Reply::Ok, Writer().u8(found ? 1 : 0).block(bytes.data(), static_cast<uint32_t>(bytes.size())));
            return true;
        }
        case Request::LoadedBitmap: {
            if (!g_module.handle) return refuse("no module is loaded");
            Writer w;
            std::string reason;
            if (!loaded_bitmap(g_module.handle, r.u32(), w, reason)) return refuse(reason);
            send(Reply::Ok, w);
            return true;
        }
        case Request::Version: {
            if (!g_module.handle) return refuse("no module is loaded");
            std::vector<std::string> keys(r.u32());
            for (std::string& k : keys) k = r.str();
            Writer w;
            version_info(g_module.path, keys, w);
            send(Reply::Ok, w);
            return true;
        }
        case Request::Quit:
            if (g_module.handle) FreeLibrary(g_module.handle);
            end_other_processes();
            send(Reply::Ok, Writer());
            return false;
    }
    return refuse("unknown request " + std::to_string(static_cast<int>(request)));
}

// A fault nothing backs out of: while Windows loads the module it is the
// Load's answer; otherwise it goes to Wine's standard error.
void report_fault(const std::string& what) {
    if (g_loading && GetCurrentThreadId() == g_main_thread) {
        send(Reply::Ending, Writer().str(std::string("Windows' loader faulted in ") + g_loading +
                                         ", on the module's headers or export table: " + what));
        return;
    }
    const std::string line = "gau_host: " + what + " in thread " + std::to_string(GetCurrentThreadId()) +
                             "; the program ends\n";
    DWORD wrote = 0;
    WriteFile(g_error, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
}

// The protocol's pipes, which Wine knows only as Linux file descriptors.
bool open_protocol_pipes() {
    using FdToHandle = LONG(CDECL*)(int fd, unsigned access, unsigned attributes, HANDLE* handle);
    const auto fd_to_handle = reinterpret_cast<FdToHandle>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_server_fd_to_handle")));
    HANDLE lifeline = nullptr, progress = nullptr;
    if (!fd_to_handle || fd_to_handle(3, GENERIC_READ | SYNCHRONIZE, 0, &g_in) != 0 ||
        fd_to_handle(4, GENERIC_WRITE | SYNCHRONIZE, 0, &g_out) != 0 ||
        fd_to_handle(5, GENERIC_READ | SYNCHRONIZE, 0, &lifeline) != 0 ||
        fd_to_handle(6, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, 0, &progress) != 0)
        return false;
    HANDLE mapping = CreateFileMappingW(progress, nullptr, PAGE_READWRITE, 0, sizeof(BatchProgress), nullptr);
    if (!mapping) return false;
    g_progress = static_cast<volatile BatchProgress*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(BatchProgress)));
    if (!g_progress) return false;
    end_with(lifeline);
    return true;
}

}  // namespace

int main() {
    // No dialog boxes: a refusal comes back as an error code.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    g_main_thread = GetCurrentThreadId();
    g_error = GetStdHandle(STD_ERROR_HANDLE);
    contain_child_processes();  // before the lifeline's watch can end anything
    if (!open_protocol_pipes()) {
        static const char said[] = "gau_host: no protocol pipes on file descriptors 3 to 6 (run by zephel under Wine)\n";
        DWORD wrote = 0;
        WriteFile(g_error, said, sizeof said - 1, &wrote, nullptr);
        return 2;
    }
    // The module's standard error joins its standard output, for it and for
    // the programs it starts.
    SetStdHandle(STD_ERROR_HANDLE, GetStdHandle(STD_OUTPUT_HANDLE));
    _dup2(_fileno(stdout), _fileno(stderr));
    end_on_unhandled_exception(report_fault);
    guard_init();
    send(Reply::Ok, Writer());  // ready
    for (;;) {
        uint32_t length = 0;
        if (!read_exact(&length, 4) || length == 0 || length > (64u << 20)) return 0;
        std::vector<uint8_t> message(length);
        if (!read_exact(message.data(), length)) return 0;
        Reader r(message.data() + 1, length - 1);
        if (!handle(static_cast<Request>(message[0]), r)) return 0;
    }
}
