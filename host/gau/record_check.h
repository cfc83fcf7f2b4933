// Checks the records a module leads to from Linkage against the simulator's
// 32-bit layout before any of its code runs: every record lies in the
// module's writable data, every host-owned byte is zero as stored, every
// routine pointer is null or points at the module's code, every other
// pointer stays inside the image. A record packed to 8 bytes shifts its
// later fields into host-owned bytes and is caught here.
//
// The records are walked once, by the host's own reader (host/model.h),
// which tells the check of each record before it reads it; offsets come
// from the backend's RecordLayout.
#pragma once

#include <string>
#include <vector>

#include "host/backend.h"
#include "host/gau/pe_image.h"

namespace gau {

// Where a loaded module lies, whichever loader mapped it (the emulator's,
// or Windows' own under Wine).
class ModuleImage {
public:
    virtual ~ModuleImage() = default;
    // Whether bytes [address, address + size) all lie in the image.
    virtual bool in_image(zephel::Address address, uint64_t size) const = 0;
    // The section holding `address`, or nullptr.
    virtual const PeSection* section_at(zephel::Address address) const = 0;
    // "0x10001234 (.text+0x234)" for an address in the image.
    virtual std::string describe(zephel::Address address) const = 0;
};

// One line per fault found, naming the gauge, the record, its address and
// the offending bytes; empty when the records are sound. A record the
// reader cannot follow ends the check with its one fault.
std::vector<std::string> check_records(const zephel::Backend& backend, const ModuleImage& image);

}  // namespace gau
