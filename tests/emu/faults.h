// What the guard tests read of a fault: its message, and fragments of it in order.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host_error.h"

namespace emu_test {

// The message of the HostError `call` throws, or "(no fault)".
inline std::string fault_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const zephel::HostError& e) {
        return e.what();
    }
    return "(no fault)";
}

inline void expect_in_order(const std::string& message, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        at = message.find(part, at);
        ASSERT_NE(at, std::string::npos) << "missing \"" << part << "\" in: " << message;
    }
}

}  // namespace emu_test
