// The compositor the host used before its raster work went to pixman, kept
// here only as the benchmark's baseline: 16.16 fixed-point inverse mapping,
// nearest or 8-bit bilinear sampling, "over" in premultiplied ARGB, the
// window mask read from the mask texture's keyed alpha.
#pragma once

#include <vector>

#include "host/image.h"
#include "host/render.h"

namespace bench {

void composite_handwritten(zephel::Image& target, const std::vector<zephel::DrawCommand>& commands);

}  // namespace bench
