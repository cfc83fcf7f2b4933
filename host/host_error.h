// The one exception type of the workbench library.
#pragma once

#include <stdexcept>

namespace zephel {

// Any fault of the workbench that a caller should report: bad module data,
// unreadable memory, a missing or malformed bitmap, an unknown gauge name.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace zephel
