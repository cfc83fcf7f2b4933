// Windows' own view of the module's resources, through the Win32 host
// program under Wine: every bitmap resource found with FindResource in US
// English is the bytes our reader finds, LoadBitmap gives it its stated size
// and GetDIBits gives back the pixels its palette says; the version block read
// with GetFileVersionInfo and VerQueryValue has the fixed part, the seven
// strings and the translation the module states.
#include <gtest/gtest.h>

#include <cstring>

#include "host/gau/pe_image.h"
#include "host/wine/wine_backend.h"

namespace {

// One WineBackend is shared by every test in the suite; a constructor failure is kept as text so
// that each test fails in SetUp with that message instead of running against a null backend.
class WindowsView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            wine = new zephel::WineBackend(ZEPHEL_GAU_PATH);
        } catch (const std::exception& e) {
            setup_error = e.what();
        }
    }
    static void TearDownTestSuite() { delete wine; }
    // A failed ASSERT here ends the test before its body, so test bodies can use wine without
    // checking it.
    void SetUp() override { ASSERT_EQ(setup_error, ""); }
    static inline zephel::WineBackend* wine = nullptr;
    static inline std::string setup_error;
};

// Reads four bytes in host byte order with no bounds check, so callers must know at + 4 fits in b.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST_F(WindowsView, EveryBitmapLoadsAtItsSizeWithThePixelsOfItsBytes) {
    const gau::PeImage ours = gau::PeImage::load(ZEPHEL_GAU_PATH);
    EXPECT_EQ(ours.bitmaps().size(), 31u);
    for (const auto& [id, dib] : ours.bitmaps()) {
        SCOPED_TRACE(wine->bitmap_name(id));
        const auto found = wine->bitmap(id);
        ASSERT_TRUE(found.has_value());
        EXPECT_TRUE(*found == dib) << "FindResource gives other bytes than the file's resource directory";

        // The resource's own statement: 40-byte header, 8 bits, bottom-up rows.
        ASSERT_GE(dib.size(), 40u + 1024u);
        // Width, height and bit count sit at the BITMAPINFOHEADER offsets 4, 8 and 14; a positive
        // height is read here as bottom-up rows.
        const int32_t width = static_cast<int32_t>(u32(dib, 4)), height = static_cast<int32_t>(u32(dib, 8));
        const uint16_t bits = static_cast<uint16_t>(dib[14] | dib[15] << 8);
        ASSERT_EQ(bits, 8);
        // A colour count of 0 at offset 32 means the full palette, 256 entries for 8 bits.
        const uint32_t colours = u32(dib, 32) ? u32(dib, 32) : 256;
        // The palette starts right after the header, whose own size is the first field.
        const uint8_t* palette = dib.data() + u32(dib, 0);
        const uint8_t* rows = palette + 4 * colours;
        // Each stored row is padded to a multiple of four bytes, so a width of 37 gives a stride
        // of 40.
        const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};

        const zephel::WineBackend::LoadedBitmap loaded = wine->loaded_bitmap(id);
        EXPECT_EQ(loaded.width, static_cast<uint32_t>(width));
        EXPECT_EQ(loaded.height, static_cast<uint32_t>(height));
        ASSERT_EQ(loaded.bgrx.size(), static_cast<size_t>(width) * height * 4);
        int differing = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Rows are stored bottom-up, so with height 100 the top row y = 0 is read from
                // stored row 99.
                const uint8_t index = rows[static_cast<size_t>(height - 1 - y) * stride + x];
                const uint8_t* want = palette + 4 * index;  // blue, green, red, reserved
                const uint8_t* got = loaded.bgrx.data() + (static_cast<size_t>(y) * width + x) * 4;
                // Only blue, green and red are compared, since the fourth byte differs between
                // palette and output; every mismatch is counted but only the first three are
                // reported.
                if (std::memcmp(want, got, 3) != 0 && ++differing <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): palette index " << int(index) << " is "
                                  << int(want[2]) << "," << int(want[1]) << "," << int(want[0]) << " but GetDIBits gives "
                                  << int(got[2]) << "," << int(got[1]) << "," << int(got[0]);
            }
        EXPECT_EQ(differing, 0);
    }
    // For an id the module does not hold, the resource lookup gives nothing and loading it throws.
    EXPECT_FALSE(wine->bitmap(0x1A00).has_value());
    EXPECT_THROW(wine->loaded_bitmap(0x1A00), zephel::HostError);
}

TEST_F(WindowsView, VersionBlockAsTheVersionApiReadsIt) {
    const std::vector<std::string> keys = {"CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                                           "ProductName", "Gauge Coding",    "ProductVersion", "OriginalFilename"};
    const zephel::WineBackend::VersionInfo v = wine->version_info(keys);
    ASSERT_TRUE(v.found);
    // VS_FIXEDFILEINFO is thirteen 32-bit words, the first being its signature.
    const uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, 0x00010000, 0, 0x00010000, 0, 0x3F, 0, 0x00010004, 1, 0, 0, 0};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(v.fixed[i], fixed[i]) << "VS_FIXEDFILEINFO word " << i;
    ASSERT_EQ(v.translations.size(), 1u);
    // One translation: language 0x0409 (US English) with code page 0x04B0 (1200, UTF-16).
    EXPECT_EQ(v.translations[0].first, 0x0409);
    EXPECT_EQ(v.translations[0].second, 0x04B0);
    ASSERT_EQ(v.values.size(), keys.size());
    EXPECT_EQ(v.values[1], "FS2000 Gauge for CFS2/FS2002");
    EXPECT_EQ(v.values[2], "1.0.0");
    EXPECT_EQ(v.values[4], "Rt Zephel");
    EXPECT_EQ(v.values[6], "1.0.0");
    // CompanyName, LegalCopyright and Gauge Coding are only required to be present and not empty.
    for (int free_text : {0, 3, 5}) {
        ASSERT_TRUE(v.values[free_text].has_value()) << keys[free_text];
        EXPECT_FALSE(v.values[free_text]->empty()) << keys[free_text];
    }
    EXPECT_FALSE(v.values[7].has_value()) << "a key the block does not have";
}

TEST_F(WindowsView, WindowsLoadsTheModuleAtItsPreferredBase) {
    EXPECT_EQ(wine->base(), 0x10000000u);
    EXPECT_NE(wine->windows_file_name().find("Rt_Zephel.gau"), std::string::npos) << wine->windows_file_name();
}

}  // namespace
