// A value from outside (a request, a scenario) as it goes into a message:
// cut short, so that a message never grows with what was sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zephel::cli {

constexpr size_t kShownBytes = 64;

// The first `limit` bytes of `text`, never splitting a UTF-8 sequence, then
// "... (N bytes)" when anything was left out.
inline std::string cut_short(std::string_view text, size_t limit = kShownBytes) {
    if (text.size() <= limit) return std::string(text);
    size_t end = limit;
    // Back up over continuation bytes (10xxxxxx) to the start of a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 && limit - end < 4) --end;
    return std::string(text.substr(0, end)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace zephel::cli
