// The module linked into this process.
#include "host/native_backend.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "frame/module.h"
#include "host/embedded_bitmaps.h"
#include "host/regular_file.h"

namespace zephel {
namespace {

// The module calls its services as plain functions; they reach the host
// through the one services object installed now.
PanelServices* installed = nullptr;

// Forwards a module call to the installed services' element_list as service Index, passing the
// element as an integer and 0 as the argument. With nothing installed the call is dropped; the
// module is always given 0 back.
template <int Index>
uint32_t element_service(ELEMENT_HEADER* element) {
    if (installed) installed->element_list(Index, reinterpret_cast<uintptr_t>(element), 0);
    return 0;
}
// The same as element_service, but passes the module's argument through.
template <int Index>
uint32_t element_arg_service(ELEMENT_HEADER* element, uint32_t arg) {
    if (installed) installed->element_list(Index, reinterpret_cast<uintptr_t>(element), arg);
    return 0;
}
uint32_t key_event_service(uint32_t event, uint32_t parameter) {
    if (installed) installed->trigger_key_event(event, parameter);
    return 0;
}
// Fills each slot that no real service uses; each instance reports its own slot number, so an
// unexpected call names the entry the module used.
template <int Index>
uint32_t unexpected_service() {
    if (installed) installed->unexpected_service(Index);
    return 0;
}

// Expands to one distinct function pointer per index, from 0 to N-1.
template <size_t... I>
constexpr auto unexpected_entries(std::index_sequence<I...>) {
    return std::array<void*, sizeof...(I)>{reinterpret_cast<void*>(&unexpected_service<I>)...};
}

// Each slot starts as its own unexpected_service, and the eight known services are then written
// over their slots.
std::array<void*, PANEL_SERVICE_TABLE_ENTRIES> make_table() {
    auto table = unexpected_entries(std::make_index_sequence<PANEL_SERVICE_TABLE_ENTRIES>());
    table[SERVICE_ELEMENT_LIST_QUERY] = reinterpret_cast<void*>(&element_service<SERVICE_ELEMENT_LIST_QUERY>);
    table[SERVICE_ELEMENT_LIST_INSTALL] = reinterpret_cast<void*>(&element_arg_service<SERVICE_ELEMENT_LIST_INSTALL>);
    table[SERVICE_ELEMENT_LIST_INITIALIZE] = reinterpret_cast<void*>(&element_service<SERVICE_ELEMENT_LIST_INITIALIZE>);
    table[SERVICE_ELEMENT_LIST_UPDATE] = reinterpret_cast<void*>(&element_service<SERVICE_ELEMENT_LIST_UPDATE>);
    table[SERVICE_ELEMENT_LIST_GENERATE] = reinterpret_cast<void*>(&element_arg_service<SERVICE_ELEMENT_LIST_GENERATE>);
    table[SERVICE_ELEMENT_LIST_PLOT] = reinterpret_cast<void*>(&element_service<SERVICE_ELEMENT_LIST_PLOT>);
    table[SERVICE_ELEMENT_LIST_KILL] = reinterpret_cast<void*>(&element_service<SERVICE_ELEMENT_LIST_KILL>);
    table[SERVICE_TRIGGER_KEY_EVENT] = reinterpret_cast<void*>(&key_event_service);
    return table;
}

// Built once during static initialization; install_services hands the module a pointer to this
// array.
std::array<void*, PANEL_SERVICE_TABLE_ENTRIES> service_table = make_table();

// Turns an Address back into a pointer, which is meaningful only because this backend's addresses
// are this process's own pointers.
template <typename T>
T* at(Address address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

}  // namespace


NativeBackend::NativeBackend(std::filesystem::path resources_dir)
    : layout_(RecordLayout::of_this_build()), resources_dir_(std::move(resources_dir)) {}

NativeBackend::~NativeBackend() = default;

Address NativeBackend::linkage_address() const { return reinterpret_cast<uintptr_t>(&Linkage); }
Address NativeBackend::import_table_address() const { return reinterpret_cast<uintptr_t>(&ImportTable); }

// Copies straight from this process's memory, with no translation of the address.
void NativeBackend::read(Address address, void* out, size_t size) const {
    std::memcpy(out, at<const void>(address), size);
}
void NativeBackend::write_f64(Address address, double value) {
    std::memcpy(at<void>(address), &value, sizeof value);
}

double NativeBackend::call_value_callback(Address function, Address element) {
    return at<std::remove_pointer_t<VALUE_CALLBACK>>(function)(at<ELEMENT_HEADER>(element));
}
int32_t NativeBackend::call_mouse_function(Address function, int32_t x, int32_t y, uint32_t flags) {
    PIXPOINT point{x, y};
    return at<std::remove_pointer_t<MOUSE_FUNCTION>>(function)(&point, flags);
}
void NativeBackend::call_routine(Address function) { at<std::remove_pointer_t<GAUGE_ROUTINE>>(function)(); }
void NativeBackend::call_routine(Address function, uint32_t argument) {
    at<std::remove_pointer_t<GAUGE_ROUTINE_ARG>>(function)(argument);
}
// Calls the module's library entry directly, with null handle and reserved arguments; only the
// reason varies.
int32_t NativeBackend::call_library_entry(uint32_t reason) { return DllMain(nullptr, reason, nullptr); }

void NativeBackend::install_services(PanelServices& services) {
    // Replaces any earlier services: the global and the import table are shared by every
    // NativeBackend in the process.
    installed = &services;
    ImportTable.panel_services.pointer = service_table.data();
}
void NativeBackend::uninstall_services(PanelServices& services) {
    // Does nothing unless these are the current services, so an older owner cannot detach newer
    // ones.
    if (installed != &services) return;
    installed = nullptr;
    ImportTable.panel_services.pointer = nullptr;
}

std::string NativeBackend::bitmap_name(uint32_t id) const {
    char file[16];
    // Only the low 16 bits name the file: id 0x1A2 gives "01A2.bmp".
    std::snprintf(file, sizeof file, "%04X.bmp", id & 0xFFFFu);
    if (resources_dir_.empty()) return std::string("built-in ") + file;
    return (resources_dir_ / file).string();
}

std::optional<std::vector<uint8_t>> NativeBackend::bitmap(uint32_t id) const {
    // IDs above 0xFFFF are refused, because the four-digit name would otherwise alias them,
    // mapping 0x10001 to 0001.bmp.
    if (id > 0xFFFF) return std::nullopt;
    if (resources_dir_.empty()) {
        const std::optional<std::span<const uint8_t>> bytes = embedded_bitmap(id);
        if (!bytes) return std::nullopt;
        return std::vector<uint8_t>(bytes->begin(), bytes->end());
    }
    const std::filesystem::path path = bitmap_name(id);
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, counts as no bitmap rather than an
    // error; the read that follows caps the size at kMaxBitmapFileBytes.
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    return read_regular_file(path, kMaxBitmapFileBytes, "bitmap");
}

}  // namespace zephel
