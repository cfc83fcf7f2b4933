// gau_host.exe: does with a gauge module what the simulator does, under
// Windows' own loader, and answers the workbench's requests over standard
// input and output (host/wine/protocol.h).
//
//   wine gau_host.exe [MODULE.gau]
//
// With a module named, it is loaded at start and the first reply on standard
// output is that load's. Nothing else is ever written to standard output.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "guard.h"
#include "windows_view.h"

using namespace zephel::wire;

namespace {

HANDLE g_in, g_out;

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
    HMODULE h = LoadLibraryW(widen(path).c_str());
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

bool handle(Request request, Reader& r) {
    switch (request) {
        case Request::Load: load(r.str()); return true;
        case Request::Free:
            if (g_module.handle && !FreeLibrary(g_module.handle)) return refuse("FreeLibrary: " + windows_error(GetLastError()));
            g_module = {};
            guard_module(nullptr);
            send(Reply::Ok, Writer());
            return true;
        case Request::Read: {
            const uint32_t address = r.u32(), size = r.u32();
            if (!accessible(address, size, false))
                return refuse(std::to_string(size) + " bytes at " + hex(address) + " are not readable memory");
            send(Reply::Ok, Writer().raw(reinterpret_cast<const void*>(address), size));
            return true;
        }
        case Request::Write: {
            const uint32_t address = r.u32();
            const std::vector<uint8_t> bytes = r.block();
            if (!accessible(address, static_cast<uint32_t>(bytes.size()), true))
                return refuse(std::to_string(bytes.size()) + " bytes at " + hex(address) + " are not writable memory");
            memcpy(reinterpret_cast<void*>(address), bytes.data(), bytes.size());
            send(Reply::Ok, Writer());
            return true;
        }
        case Request::Call: {
            if (!g_module.handle) return refuse("no module is loaded");
            const auto kind = static_cast<CallKind>(r.u8());
            const uint32_t routine = r.u32(), count = r.u32();
            std::vector<uint32_t> values;
            for (uint32_t i = 0; i < count && i < 4; ++i) values.push_back(r.u32());
            const CallOutcome o = guarded_call(g_module.handle, kind, routine, values);
            Writer w;
            w.u32(o.eax).u64(o.st0_bits).u32(static_cast<uint32_t>(o.services.size()));
            for (const ServiceRecord& s : o.services) w.u32(static_cast<uint32_t>(s.index)).u32(s.first).u32(s.second);
            w.u32(static_cast<uint32_t>(o.breaches.size()));
            for (const BreachRecord& b : o.breaches) w.u32(static_cast<uint32_t>(b.kind)).u32(b.a).u32(b.b).u32(b.c).u32(b.d);
            send(Reply::Ok, w);
            return true;
        }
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
            send(Reply::Ok, Writer());
            return false;
    }
    return refuse("unknown request " + std::to_string(static_cast<int>(request)));
}

}  // namespace

int main() {
    // No dialog boxes: a refusal comes back as an error code.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    g_in = GetStdHandle(STD_INPUT_HANDLE);
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    guard_init();
    for (;;) {
        uint32_t length = 0;
        if (!read_exact(&length, 4) || length == 0 || length > (64u << 20)) return 0;
        std::vector<uint8_t> message(length);
        if (!read_exact(message.data(), length)) return 0;
        Reader r(message.data() + 1, length - 1);
        if (!handle(static_cast<Request>(message[0]), r)) return 0;
    }
}
