/*
 * Checks requested picture and animation sizes against the limits from limits.h before anything is
 * drawn. A bad picture size raises UsageError, since it comes from the command line's options; an
 * animation that would be too large raises Failure naming the scenario source. Each message states
 * the size and what to change.
 */
#include "tools/zephel/output/limits.h"

#include <cmath>
#include <cstdio>

#include "tools/zephel/output/errors.h"

namespace zephel::cli {

namespace {

std::string bytes_text(double bytes) {
    char buf[32];
    // Sizes of one GiB or more are shown in GiB and smaller ones in MiB, with one decimal; e.g.
    // 1.5 × 2^30 bytes shows as "1.5 GiB".
    if (bytes >= 1024.0 * 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f GiB", bytes / (1024.0 * 1024 * 1024));
    else
        std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024.0 * 1024));
    return buf;
}

}  // namespace

void check_picture_size(double width, double height, const std::string& what, const std::string& option) {
    char size[96];
    std::snprintf(size, sizeof size, "%.0f x %.0f pixels", width, height);
    // The negated comparison makes a NaN width or height fail here as well.
    if (!(width >= 1 && height >= 1))
        throw UsageError(what + " would be " + size + ", less than one pixel; choose a larger " + option);
    // Each side and the product are checked, with the pixel count computed in double so it cannot
    // overflow.
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > double(kMaxPicturePixels)) {
        char limit[128];
        std::snprintf(limit, sizeof limit, "%.4g pixels; the limit is %lld pixels, at most %d a side", width * height,
                      static_cast<long long>(kMaxPicturePixels), kMaxPictureSide);
        throw UsageError(what + " would be " + size + " (" + limit + "); choose a smaller " + option);
    }
}

void check_animation_size(int64_t frames, int width, int height, bool with_png_frames, const std::string& source) {
    const std::string shape = std::to_string(frames) + " frames of " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels";
    if (frames > kMaxAnimationFrames)
        throw Failure(source + ": the run would draw " + shape + "; the limit is " +
                      std::to_string(kMaxAnimationFrames) +
                      " frames; shorten \"duration\" or lower \"frames_per_second\"");
    // One byte per pixel per frame, or five with PNG frames; e.g. 100 frames of 200 x 100 with
    // PNGs gives 100 × 200 × 100 × 5 = 10,000,000 bytes, shown as 9.5 MiB.
    const double bytes = double(frames) * width * height * (with_png_frames ? 5 : 1);
    if (bytes > double(kMaxAnimationBytes))
        throw Failure(source + ": the run would produce " + shape + ", " + bytes_text(bytes) +
                      " before compression" + (with_png_frames ? " with the PNG frames" : "") + "; the limit is " +
                      bytes_text(double(kMaxAnimationBytes)) +
                      "; lower --scale or \"frames_per_second\", or shorten \"duration\"");
}

}  // namespace zephel::cli
