// The module linked natively into this process: addresses are real
// pointers, calls are plain calls, bitmaps are the ones built into the
// program (from resources/) or come from another directory (XXXX.bmp, four
// upper-case hex digits of the ID).
#pragma once

#include <filesystem>

#include "host/backend.h"

namespace zephel {

// The largest bitmap file read: the decoder's largest picture (64 Mi pixels of
// one byte each) and its headers.
constexpr uint64_t kMaxBitmapFileBytes = 65ull << 20;

class NativeBackend : public Backend {
public:
    // An empty directory means the bitmaps built into the program.
    explicit NativeBackend(std::filesystem::path resources_dir = {});
    ~NativeBackend() override;

    const RecordLayout& layout() const override { return layout_; }
    Address linkage_address() const override;
    Address import_table_address() const override;

    // The records are this process's own memory: addresses are pointers.
    void read(Address address, void* out, size_t size) const override;
    void write_f64(Address address, double value) override;

    // Plain calls into the linked gauge code, no guard between.
    double call_value_callback(Address function, Address element) override;
    int32_t call_mouse_function(Address function, int32_t x, int32_t y, uint32_t flags) override;
    void call_routine(Address function) override;
    void call_routine(Address function, uint32_t argument) override;
    int32_t call_library_entry(uint32_t reason) override;

    // The module is one static instance per process: the most recently
    // installed services receive its calls.
    void install_services(PanelServices& services) override;
    void uninstall_services(PanelServices& services) override;

    std::optional<std::vector<uint8_t>> bitmap(uint32_t id) const override;
    std::string bitmap_name(uint32_t id) const override;

    // Empty when the bitmaps are the built-in ones.
    const std::filesystem::path& resources_dir() const { return resources_dir_; }

private:
    RecordLayout layout_;
    std::filesystem::path resources_dir_;
};

}  // namespace zephel
