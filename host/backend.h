// The one small interface through which the workbench reaches the module.
//
// Everything above this interface (model, tick, drawing, mouse) sees the
// module only as memory at 64-bit addresses, laid out as `RecordLayout`
// says, and a handful of calls into it. Three implementations exist: the
// module linked natively into the process (`NativeBackend`, addresses are
// real pointers), the shipped .gau run in an x86 emulator (host/emu/), and
// the shipped .gau loaded by Windows' own loader under Wine (host/wine/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/simulator.h"
#include "host/host_error.h"
#include "host/record_layout.h"

namespace zephel {

using Address = uint64_t;


// What the host offers the module: one method per panel service the module
// calls. Arguments arrive as the module passed them; elements as addresses.
class PanelServices {
public:
    virtual ~PanelServices() = default;
    // element_list_query/install/initialize/update/generate/plot/kill, told
    // apart by their entry index in the services table (24..29, 31). `arg`
    // is the install routine's resource handle or the generate routine's
    // phase, 0 for the others.
    virtual void element_list(int service_index, Address element, uint32_t arg) = 0;
    virtual void trigger_key_event(uint32_t event, uint32_t parameter) = 0;
    // Any other entry of the table: the module never calls one.
    virtual void unexpected_service(int service_index) { (void)service_index; }
};

// One write or call of a batch (Backend::run).
struct Step {
    enum class Kind : uint8_t { WriteF64, ValueCallback, MouseFunction };
    Kind kind = Kind::WriteF64;
    Address address = 0;   // the field written, or the routine called
    Address element = 0;   // value callback: its element
    double value = 0.0;    // write: the value
    int32_t x = 0, y = 0;  // mouse function: the point
    uint32_t flags = 0;    // mouse function: the flags
};

// Told of each step of a batch in order, as if the step were made then:
// the service calls a call makes reach the services between before() and
// after().
class StepObserver {
public:
    virtual ~StepObserver() = default;
    virtual void before(size_t step) = 0;
    // `result`: a value callback's value, a mouse function's result, 0 for a write.
    virtual void after(size_t step, double result) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    virtual const RecordLayout& layout() const = 0;
    // The module as messages name it: the file of an emulated module.
    virtual std::string module_name() const { return "the linked module"; }
    virtual Address linkage_address() const = 0;
    virtual Address import_table_address() const = 0;

    // Reads `size` bytes of module memory. An address outside the module's
    // memory throws HostError where the backend can tell (the emulated and
    // Wine ones can; the native one trusts the records).
    virtual void read(Address address, void* out, size_t size) const = 0;
    // A NUL-terminated string of at most `max_length` characters, read a
    // byte at a time through read(), so that it never reads past its end.
    std::string read_cstring(Address address, size_t max_length = 256) const;

    // Typed reads, little-endian as both machines are; a pointer is
    // `layout().pointer_size` bytes.
    uint32_t read_u32(Address address) const { return read_as<uint32_t>(address); }
    int32_t read_i32(Address address) const { return read_as<int32_t>(address); }
    float read_f32(Address address) const { return read_as<float>(address); }
    double read_f64(Address address) const { return read_as<double>(address); }
    Address read_pointer(Address address) const {
        return layout().pointer_size == 8 ? read_as<uint64_t>(address) : read_as<uint32_t>(address);
    }

    // Writes a host-owned field: a binding's current value.
    virtual void write_f64(Address address, double value) = 0;

    // Calls into the module.
    virtual double call_value_callback(Address function, Address element) = 0;
    virtual int32_t call_mouse_function(Address function, int32_t x, int32_t y, uint32_t flags) = 0;
    virtual void call_routine(Address function) = 0;                 // module routine, standard routines
    virtual void call_routine(Address function, uint32_t argument) = 0;  // install, generate
    virtual int32_t call_library_entry(uint32_t reason) = 0;

    // Makes `steps` in order, each as the method above of its kind would,
    // and tells `observer` of each. The first step that fails throws as that
    // method would: the steps before it took effect, none after it is made.
    // This one makes them one by one; a backend that pays for each round
    // trip to the module sends them together.
    virtual void run(const std::vector<Step>& steps, StepObserver& observer);

    // Puts a panel-services table that forwards to `services` into
    // ImportTable, so that trigger_key_event and element_list_* reach the host.
    // `services` must outlive its installation.
    virtual void install_services(PanelServices& services) = 0;
    // Removes it again (the services pointer back to null) if it is installed.
    virtual void uninstall_services(PanelServices& services) = 0;

    // The bytes of bitmap `id` (a BMP file or a bare DIB), or nothing when
    // the module has no such bitmap; `bitmap_name` names it for messages.
    virtual std::optional<std::vector<uint8_t>> bitmap(uint32_t id) const = 0;
    virtual std::string bitmap_name(uint32_t id) const = 0;

private:
    template <typename T>
    T read_as(Address address) const {
        T v;
        read(address, &v, sizeof v);
        return v;
    }
};

}  // namespace zephel
