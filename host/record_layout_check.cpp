// Compiled by the 32-bit build only: the simulator's layout as the host
// writes it down, field by field, must be exactly what this compiler makes
// of the record types, so a wrong or swapped number stops the build.
#include "host/record_layout_build.h"

static_assert(zephel::record_layout_of_this_build() == zephel::RecordLayout::win32(),
              "RecordLayout::win32() differs from the 32-bit compiler's offsets of the record types");
