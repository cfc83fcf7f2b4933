// Copies of the shipped .gau with bytes patched over the start of the
// undercarriage lever's value callback, for tests of what a module may run.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "walk.h"

namespace emu_test {

// Where the undercarriage lever's value callback starts, as an RVA and in the file.
struct PatchSite {
    uint32_t rva = 0;
    uint32_t file_offset = 0;
};

inline PatchSite gear_callback_site() {
    const Emulated e(ZEPHEL_GAU_PATH);
    for (const CallbackSite& s : callback_sites(e)) {
        if (s.gauge != "UnderCarriage_Lever") continue;
        const uint32_t rva = s.callback - e.m.base();
        const gau::PeSection* section = e.m.image().section_at(rva);
        return {rva, section->file_offset + (rva - section->rva)};
    }
    return {};
}

// The shipped file's bytes with `patch` over the callback's first bytes.
inline std::vector<uint8_t> patched_gau(const std::vector<uint8_t>& patch) {
    static const PatchSite site = gear_callback_site();
    std::ifstream in(ZEPHEL_GAU_PATH, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::copy(patch.begin(), patch.end(), file.begin() + site.file_offset);
    return file;
}

}  // namespace emu_test
