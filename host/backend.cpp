// What every backend does the same way on top of its own reads and calls:
// strings, and the batch made one step at a time for the backends whose
// calls cost no more one by one.
#include "host/backend.h"

namespace zephel {

std::string Backend::read_cstring(Address address, size_t max_length) const {
    if (address == 0) throw HostError(module_name() + ": null string pointer in the module's records");
    std::string out;
    for (char c; out.size() < max_length && (read(address + out.size(), &c, 1), c != 0);) out.push_back(c);
    return out;
}

void Backend::run(const std::vector<Step>& steps, StepObserver& observer) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        observer.before(i);
        double result = 0.0;
        switch (s.kind) {
        case Step::Kind::WriteF64:
            write_f64(s.address, s.value);
            break;
        case Step::Kind::ValueCallback:
            result = call_value_callback(s.address, s.element);
            break;
        case Step::Kind::MouseFunction:
            result = call_mouse_function(s.address, s.x, s.y, s.flags);
            break;
        }
        observer.after(i, result);
    }
}

}  // namespace zephel
