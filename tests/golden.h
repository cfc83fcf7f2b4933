// Comparing a drawn picture with its reference picture exactly, the way
// every picture test here does: any pixel off fails, naming how many, the
// first and the largest channel difference, and where the picture drawn now
// was kept. With ZEPHEL_REGENERATE_GOLDEN set, the reference is rewritten
// instead (`cmake --build --preset native --target golden`).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/image.h"
#include "host/png.h"

namespace golden {

inline bool regenerating() {
    const char* regenerate = std::getenv("ZEPHEL_REGENERATE_GOLDEN");
    return regenerate && *regenerate && std::string(regenerate) != "0";
}

inline void expect_matches(const zephel::Image& image, const std::filesystem::path& reference) {
    if (regenerating()) {
        zephel::write_png(image, reference);
        std::printf("wrote %s\n", reference.string().c_str());
        return;
    }
    const std::string hint = "; after a deliberate change: cmake --build --preset native --target golden";
    if (!std::filesystem::exists(reference)) {
        ADD_FAILURE() << "no reference picture " << reference << hint;
        return;
    }
    const zephel::Image want = zephel::read_png(reference);
    ASSERT_EQ(image.width, want.width) << reference << hint;
    ASSERT_EQ(image.height, want.height) << reference << hint;
    if (image.pixels == want.pixels) return;
    size_t differing = 0;
    int first_x = -1, first_y = -1, largest = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const zephel::Rgba a = image.at(x, y), b = want.at(x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
            if (d == 0) continue;
            if (differing++ == 0) first_x = x, first_y = y;
            largest = std::max(largest, d);
        }
    const std::filesystem::path actual =
        std::filesystem::temp_directory_path() / (reference.stem().string() + ".actual.png");
    zephel::write_png(image, actual);
    ADD_FAILURE() << differing << " pixels differ from " << reference << " (the first at " << first_x << ", "
                  << first_y << ", by up to " << largest << " in a channel); the picture drawn now is in " << actual
                  << hint;
}

}  // namespace golden
