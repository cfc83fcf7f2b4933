// Windows-1252 text from module and panel.cfg files, as UTF-8.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/windows_text.h"

namespace {

TEST(WindowsText, EveryByteIsItsWindows1252CharacterInUtf8) {
    const struct {
        std::string bytes, utf8;
    } cases[] = {
        {"Heading Indicator", "Heading Indicator"},        // ASCII is left alone
        {"K\xFChler", "K\xC3\xBChler"},                    // ü, Latin-1 above 0x9F
        {"\x80", "\xE2\x82\xAC"},                          // €
        {"\x8A\x9F", "\xC5\xA0\xC5\xB8"},                  // Š Ÿ
        {"\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},        // “x”
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined: their C1 controls
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(zephel::cp1252_to_utf8(c.bytes), c.utf8);
    }
    // Different bytes never become the same text, and all of it is UTF-8.
    std::set<std::string> seen;
    for (int b = 0; b < 256; ++b) {
        const std::string text = zephel::cp1252_to_utf8(std::string(1, static_cast<char>(b)));
        EXPECT_TRUE(zephel::is_utf8(text)) << b;
        EXPECT_TRUE(seen.insert(text).second) << b;
    }
}

TEST(WindowsText, Utf8IsToldFromWhatIsNot) {
    const struct {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", true},
        {"Kompa\xC3\x9F \xE2\x82\xAC \xF0\x9F\x9B\xA9", true},
        {"K\xFChler", false},          // a Windows-1252 byte
        {"\xC3", false},               // cut short
        {"\xE2\x82", false},
        {"\xC0\xAF", false},           // overlong
        {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},       // a surrogate
        {"\xF4\x90\x80\x80", false},   // above U+10FFFF
        {"\x80", false},               // a lone continuation byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(zephel::is_utf8(c.bytes), c.utf8);
    }
}

}  // namespace
