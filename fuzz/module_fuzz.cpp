// Any bytes given to the module loader as a .gau end in a loaded module
// whose records the host reads and whose routines it calls, or in one
// HostError naming the file in readable text; nothing else may escape,
// crash, leak, or end the process inside the emulator.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/emu/emulated_backend.h"
#include "host/model.h"

namespace {

constexpr std::string_view LABEL = "fuzz.gau";

void check_message(std::string_view message, bool names_the_file) {
    if (names_the_file && message.substr(0, LABEL.size() + 2) != "fuzz.gau: ") __builtin_trap();
    if (message.size() <= LABEL.size() + 2) __builtin_trap();  // says something beyond the name
    for (char c : message)
        if ((c < 0x20 || c >= 0x7F) && c != '\n') __builtin_trap();  // readable text only
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        gau::PeImage image = gau::PeImage::parse(std::vector<uint8_t>(data, data + size), std::string(LABEL));
        zephel::EmulatedBackend::Options options;
        options.machine.instruction_limit = 20000;
        zephel::EmulatedBackend backend(std::move(image), options);
        struct : zephel::PanelServices {
            void element_list(int, zephel::Address, uint32_t) override {}
            void trigger_key_event(uint32_t, uint32_t) override {}
        } services;
        backend.install_services(services);
        zephel::Module module;
        try {
            module = zephel::read_module(backend);
        } catch (const zephel::HostError& e) {
            check_message(e.what(), false);  // the host prefixes the file (Host's constructor)
            return 0;
        }
        // The routines the records name, called as the simulator would.
        for (const zephel::Gauge& g : module.gauges) {
            for (const zephel::Element& e : g.elements) {
                for (zephel::Address cb : {e.callback, e.callback_x, e.callback_y, e.callback_rotation}) {
                    if (!cb) continue;
                    try {
                        backend.call_value_callback(cb, e.address);
                    } catch (const zephel::HostError& error) {
                        check_message(error.what(), true);
                    }
                }
                (void)backend.bitmap(e.bitmap);
            }
            for (const zephel::MouseRow& r : g.mouse_rows) {
                if (!r.function) continue;
                try {
                    backend.call_mouse_function(r.function, 1, 1, 0x20000000u);
                } catch (const zephel::HostError& error) {
                    check_message(error.what(), true);
                }
            }
        }
    } catch (const zephel::HostError& e) {
        check_message(e.what(), true);
    }
    return 0;
}
