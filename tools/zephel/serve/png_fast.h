// PNG in memory at libpng's fastest setting, for pictures sent to the page
// many times a second. Pixels leave as straight RGBA, alpha divided out the
// way Cairo's PNG writer does, so the page shows what `zephel render` writes.
#pragma once

#include <string>

#include "host/image.h"

namespace zephel::cli {

std::string encode_png_fast(const Image& image);

}  // namespace zephel::cli
