#include "gauge_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "host/emu/emulated_backend.h"
#include "host/native_backend.h"
#include "host/wine/wine_backend.h"

// Add a backend here: its name in the list and how to make it.
std::vector<std::string> gauge_test_backends() { return {"native", "emu", "wine"}; }

std::unique_ptr<zephel::Backend> make_gauge_test_backend(const std::string& kind) {
    if (kind == "native") return std::make_unique<zephel::NativeBackend>();
    if (kind == "emu") return std::make_unique<zephel::EmulatedBackend>(ZEPHEL_EMU_GAU);
    // One Wine process serves every test of the run in turn, each with the
    // module freshly loaded.
    if (kind == "wine") return std::make_unique<zephel::WineBackend>(ZEPHEL_EMU_GAU);
    throw zephel::HostError("no test backend \"" + kind + "\"");
}

INSTANTIATE_TEST_SUITE_P(Backends, GaugeTest, ::testing::ValuesIn(gauge_test_backends()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

void expect_golden(const std::string& name, const zephel::Image& image) {
    const std::filesystem::path path = std::filesystem::path(ZEPHEL_GOLDEN_DIR) / (name + ".png");
    const char* regenerate = std::getenv("ZEPHEL_REGENERATE_GOLDEN");
    if (regenerate && *regenerate && std::string(regenerate) != "0") {
        zephel::write_png(image, path);
        std::printf("wrote %s\n", path.string().c_str());
        return;
    }
    const std::string hint = "; after a deliberate change: cmake --build --preset native --target golden";
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "no reference picture " << path << hint;
        return;
    }
    const zephel::Image golden = zephel::read_png(path);
    ASSERT_EQ(golden.width, image.width) << path << hint;
    ASSERT_EQ(golden.height, image.height) << path << hint;
    if (golden.pixels == image.pixels) return;
    size_t differing = 0;
    int first_x = -1, first_y = -1, largest = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const zephel::Rgba a = image.at(x, y), b = golden.at(x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
            if (d == 0) continue;
            if (differing++ == 0) first_x = x, first_y = y;
            largest = std::max(largest, d);
        }
    const std::filesystem::path actual = std::filesystem::temp_directory_path() / (name + ".actual.png");
    zephel::write_png(image, actual);
    ADD_FAILURE() << name << ": " << differing << " pixels differ from " << path << " (the first at " << first_x
                  << ", " << first_y << ", by up to " << largest << " in a channel); the picture drawn now is in "
                  << actual << hint;
}
