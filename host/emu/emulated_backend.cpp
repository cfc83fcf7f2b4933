/*
 * Adapts an emu::EmulatedModule to the Backend interface. Construction loads the PE image and
 * hands it to the emulated module, which maps it and runs its library entry. The constructor then
 * looks up the Linkage and ImportTable exports and, unless told otherwise, refuses a module whose
 * records fail the layout check. Every 64-bit address from the interface is narrowed to 32 bits,
 * and one that does not fit throws a HostError. Each call carries a label describing the routine
 * and element for fault messages. Installing services points ImportTable at the emulator's table
 * and routes each service call the emulator reports to the PanelServices object until it is
 * uninstalled.
 */
#include "host/emu/emulated_backend.h"

#include <cstdio>

#include "host/gau/record_check.h"
#include "host/hex.h"

namespace zephel {

EmulatedBackend::EmulatedBackend(const std::string& gau_path) : EmulatedBackend(gau_path, {}) {}

EmulatedBackend::EmulatedBackend(const std::string& gau_path, Options options)
    : EmulatedBackend(gau::PeImage::load(gau_path), options) {}

// path_ is declared before module_, so the image's label is taken before the image is moved into
// the module.
EmulatedBackend::EmulatedBackend(gau::PeImage image, Options options)
    : path_(image.label()), layout_(RecordLayout::win32()), module_(std::move(image), options.machine) {
    const std::string& gau_path = path_;
    linkage_ = module_.export_address("Linkage");
    import_table_ = module_.export_address("ImportTable");
    // The record check runs on the module as mapped, and all faults are gathered into one message.
    if (options.check_records) {
        const auto faults = record_faults();
        if (!faults.empty()) {
            std::string message = gau_path + ": the records do not have the simulator's layout:";
            for (const std::string& f : faults) message += "\n  " + f;
            throw emu::EmulationFault(message);
        }
    }
}

// View presents the emulator's mapping as a gau::ModuleImage, so check_records can test addresses
// and sections at run-time addresses.
std::vector<std::string> EmulatedBackend::record_faults() const {
    // Where the emulator mapped the module.
    struct View final : gau::ModuleImage {
        const emu::EmulatedModule& m;
        explicit View(const emu::EmulatedModule& module) : m(module) {}
        // Both the first and the last byte must be in the image. A size of 0 tests only the
        // address. For example, address 0xFFFFFFFE with size 4 gives a last byte past 32 bits, so
        // it returns false. The last >= address test refuses a sum that wrapped.
        bool in_image(Address address, uint64_t size) const override {
            const Address last = address + (size ? size - 1 : 0);
            return last <= 0xFFFFFFFFull && last >= address && m.in_image(static_cast<uint32_t>(address)) &&
                   m.in_image(static_cast<uint32_t>(last));
        }
        const gau::PeSection* section_at(Address address) const override {
            // Section lookup works on RVAs, so the module base is subtracted.
            return m.image().section_at(static_cast<uint32_t>(address) - m.base());
        }
        std::string describe(Address address) const override { return m.describe(static_cast<uint32_t>(address)); }
    };
    return gau::check_records(*this, View(module_));
}

// Addresses from the 64-bit interface must fit the 32-bit machine. Otherwise the message names the
// access and the address.
uint32_t EmulatedBackend::address32(Address address, const char* what) const {
    if (address > 0xFFFFFFFFull) throw HostError(path_ + ": " + what + " address " + hex(address) + " is not 32-bit");
    return static_cast<uint32_t>(address);
}

// Describes a routine by role and address, with its section and offset when inside the image, for
// fault messages.
std::string EmulatedBackend::routine_label(const char* role, Address function) const {
    return std::string(role) + " " + module_.describe(static_cast<uint32_t>(function));
}

void EmulatedBackend::read(Address address, void* out, size_t size) const {
    module_.read(address32(address, "read"), out, size);
}

void EmulatedBackend::write_f64(Address address, double value) { module_.write_f64(address32(address, "write"), value); }

double EmulatedBackend::call_value_callback(Address function, Address element) {
    return module_.call_value_callback(address32(function, "routine"), address32(element, "element"),
                                       routine_label("value callback", function) + " on element " +
                                           module_.describe(static_cast<uint32_t>(element)));
}

int32_t EmulatedBackend::call_mouse_function(Address function, int32_t x, int32_t y, uint32_t flags) {
    return module_.call_mouse_function(address32(function, "routine"), x, y, flags,
                                       routine_label("mouse function", function));
}

void EmulatedBackend::call_routine(Address function) {
    module_.call_routine(address32(function, "routine"), routine_label("routine", function));
}

void EmulatedBackend::call_routine(Address function, uint32_t argument) {
    module_.call_routine(address32(function, "routine"), argument, routine_label("routine", function));
}

int32_t EmulatedBackend::call_library_entry(uint32_t reason) {
    return static_cast<int32_t>(module_.call_library_entry(reason));
}

// services_ is set before the handler that reads it. The key-event index goes to
// trigger_key_event, and every other index goes to element_list with both arguments. Indices with
// no arguments never arrive here, because the emulator's code hook stops the call first.
void EmulatedBackend::install_services(PanelServices& services) {
    services_ = &services;
    module_.on_service = [this](const emu::ServiceCall& call) {
        if (!services_) return;
        if (call.index == SERVICE_TRIGGER_KEY_EVENT)
            services_->trigger_key_event(call.first, call.second);
        else
            services_->element_list(call.index, call.first, call.second);
    };
    module_.install_services_table();
}

// Only the object that was installed can uninstall itself. For any other object this does nothing.
void EmulatedBackend::uninstall_services(PanelServices& services) {
    if (services_ != &services) return;
    services_ = nullptr;
    module_.on_service = nullptr;
    module_.remove_services_table();
}

// Returns the bytes of the image's bitmap resource with this ID, or nothing when there is none.
std::optional<std::vector<uint8_t>> EmulatedBackend::bitmap(uint32_t id) const {
    const auto& bitmaps = module_.image().bitmaps();
    auto it = bitmaps.find(id);
    if (it == bitmaps.end()) return std::nullopt;
    return it->second;
}

// The ID is printed as four hex digits. For example, 1503 gives "0x05DF".
std::string EmulatedBackend::bitmap_name(uint32_t id) const {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return path_ + " bitmap resource " + text;
}

}  // namespace zephel
