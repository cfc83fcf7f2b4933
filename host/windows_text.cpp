/*
 * Converts Windows-1252 text to UTF-8 and checks whether bytes are already well-formed UTF-8. The
 * converter maps each byte to one code point, taking 0x80 to 0x9F from the table and every other
 * byte as the same number, then encodes it. The checker walks the input one sequence at a time,
 * decoding each one to test its value.
 */
#include "host/windows_text.h"

#include <cstdint>

namespace zephel {

namespace {

// 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

// Only the one- to three-byte forms are written, enough because every code point the converter
// passes is below U+10000.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For example 0xE9 gives 0xC3 then 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string cp1252_to_utf8(std::string_view bytes) {
    std::string out;
    // Each input byte gives at least one output byte, so this is a lower bound.
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        append_utf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char32_t{b});
    }
    return out;
}

bool is_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        size_t more = 0;
        char32_t c = 0;
        if (b < 0x80) more = 0, c = b;
        else if (b >= 0xC2 && b < 0xE0) more = 1, c = b & 0x1F;
        else if (b >= 0xE0 && b < 0xF0) more = 2, c = b & 0x0F;
        else if (b >= 0xF0 && b < 0xF5) more = 3, c = b & 0x07;
        else return false;
        // Fewer than more + 1 bytes remain, so a sequence cut off at the end fails.
        if (bytes.size() - i <= more) return false;
        for (size_t k = 1; k <= more; ++k) {
            const auto t = static_cast<uint8_t>(bytes[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        // The smallest code point each length may carry: E0 80 80 decodes to 0, below 0x800, so it
        // is rejected as overlong.
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace zephel
