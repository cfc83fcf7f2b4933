// The backend that runs the shipped .gau under Windows' own loader: Wine
// runs a small Win32 host program (winhost/) that loads the module with
// LoadLibrary, finds Linkage and ImportTable with GetProcAddress, writes a
// panel services table of __stdcall stubs into ImportTable, and calls the
// module natively on the processor through a guarded thunk. This backend
// speaks to it over pipes of its own (protocol.h); what the module writes
// to standard output or error is shown as its output, and nothing it
// starts outlives it (host_process.h).
//
// The module's image is read once after the load and kept here: the module
// may not write its own image (the host program makes its writable sections
// read-only while module code runs, so a write is caught), and every host
// write goes through this backend. Bitmaps are found by Windows'
// FindResource in US English. A broken rule throws a WineFault naming the
// routine, the rule and the addresses, as the emulated backend's guards do.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/backend.h"
#include "host/gau/pe_image.h"
#include "host/gau/record_check.h"
#include "host/wine/protocol.h"

namespace zephel {

namespace wine {
class HostProcess;
}

struct WineFault : HostError {
    using HostError::HostError;
};

class WineBackend final : public Backend {
public:
    // Loads the module under Wine (Windows calls its library entry for
    // process attach) and checks its records; throws a HostError naming the
    // file and the reason when it is no regular file, Wine is missing,
    // Windows refuses it or its loader faults, or the load does not finish
    // within its deadline (a library entry that never returns or ends the
    // process). May be destroyed on another thread than the one that made it.
    struct Options {
        bool check_records = true;  // refuse a module whose records break the simulator's layout
        int call_timeout_ms = 5000; // a call that has not returned by then stops the Wine process
    };
    explicit WineBackend(const std::string& gau_path);
    WineBackend(const std::string& gau_path, Options options);
    ~WineBackend() override;  // FreeLibrary; the Wine process serves the next backend

    const RecordLayout& layout() const override { return layout_; }
    std::string module_name() const override { return path_; }
    Address linkage_address() const override { return linkage_; }
    Address import_table_address() const override { return import_table_; }

    // Each a request to the host program, on Windows' own copy of the module.
    void read(Address address, void* out, size_t size) const override;
    void write_f64(Address address, double value) override;

    // Each call is made by the host program under the calling contract's
    // guards and a deadline; a tick's steps go together through run().
    double call_value_callback(Address function, Address element) override;
    int32_t call_mouse_function(Address function, int32_t x, int32_t y, uint32_t flags) override;
    void call_routine(Address function) override;
    void call_routine(Address function, uint32_t argument) override;
    int32_t call_library_entry(uint32_t reason) override;
    // The steps go to the host program together, one round trip for them all.
    void run(const std::vector<Step>& steps, StepObserver& observer) override;

    // The host program's own services table notes each call; the replies
    // bring them back, in the order the module made them, to `services`.
    void install_services(PanelServices& services) override;
    void uninstall_services(PanelServices& services) override;

    std::optional<std::vector<uint8_t>> bitmap(uint32_t id) const override;
    std::string bitmap_name(uint32_t id) const override;

    // ---- Windows' own view, for the tests ----
    uint32_t base() const { return base_; }
    // The module's file name as GetModuleFileName gives it.
    const std::string& windows_file_name() const { return windows_file_name_; }

    struct LoadedBitmap {
        uint32_t width = 0, height = 0, bits_per_pixel = 0;  // GetObject of the LoadBitmap handle
        std::vector<uint8_t> bgrx;                            // GetDIBits: 32-bit pixels, top row first
    };
    // LoadBitmap(id) read back with GetDIBits; throws when Windows refuses.
    LoadedBitmap loaded_bitmap(uint32_t id) const;

    struct VersionInfo {
        bool found = false;
        std::array<uint32_t, 13> fixed{};                     // VS_FIXEDFILEINFO, as VerQueryValue("\\") gives it
        std::vector<std::pair<uint16_t, uint16_t>> translations;
        std::vector<std::optional<std::string>> values;       // "\StringFileInfo\040904b0\KEY", per key asked
    };
    // GetFileVersionInfo on the loaded module's file, and VerQueryValue.
    VersionInfo version_info(const std::vector<std::string>& keys) const;

private:
    struct View;
    std::string path_;
    Options options_;
    RecordLayout layout_;
    std::unique_ptr<wine::HostProcess> process_;
    uint32_t base_ = 0, size_ = 0, entry_ = 0;
    Address linkage_ = 0, import_table_ = 0;
    uint32_t services_table_ = 0;
    std::vector<gau::PeSection> sections_;
    std::string windows_file_name_;
    std::vector<uint8_t> image_;  // the module's memory as Windows mapped it
    PanelServices* services_ = nullptr;
    mutable std::map<uint32_t, std::optional<std::vector<uint8_t>>> bitmaps_;

    bool in_image(uint32_t address, size_t size) const;
    void write(uint32_t address, const void* data, size_t size);
    // The local copy of the image follows a write made in the module.
    void mirror(uint32_t address, const void* data, size_t size);
    std::string describe(uint32_t address) const;
    std::string routine_label(const char* role, Address function) const;
    std::string value_callback_label(Address function, uint32_t element) const;
    uint32_t address32(Address address, const char* what) const;
    struct Result {
        uint32_t eax;
        double st0;
    };
    // A call as the host program takes it: the Call payload, and what the
    // messages name it.
    struct Encoded {
        wire::Writer payload;
        std::string what;
    };
    Encoded encode_call(uint8_t kind, Address function, const std::vector<uint32_t>& values, std::string what) const;
    Encoded encode_step(const Step& step) const;
    // Hands the services what the call asked of them; throws on a breach.
    Result finish_call(wire::Reader& r, const std::string& what);
    Result call(uint8_t kind, Address function, std::vector<uint32_t> values, const std::string& what);
    uint32_t batches_ = 0;
    std::vector<uint8_t> ask(uint8_t request, const std::vector<uint8_t>& payload, int timeout_ms, const std::string& what) const;
};

}  // namespace zephel
