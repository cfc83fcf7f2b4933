// Addresses and values as messages write them: "0x1a2b", lower case,
// no padding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zephel {

inline std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace zephel
