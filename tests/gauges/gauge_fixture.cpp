#include "gauge_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "host/emu/emulated_backend.h"
#include "host/native_backend.h"
#include "host/wine/wine_backend.h"
#include "tests/golden.h"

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

INSTANTIATE_ON_EVERY_BACKEND(GaugeTest);

void expect_golden(const std::string& name, const zephel::Image& image) {
    golden::expect_matches(image, std::filesystem::path(ZEPHEL_GOLDEN_DIR) / (name + ".png"));
}
