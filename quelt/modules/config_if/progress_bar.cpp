// Console progress bar that configuration runs draw on standard output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "quelt/selectmapif.h"

namespace {
// A console of 80 columns less the percentage, the brackets and the arrow.
constexpr int kCells = 62;
}  // namespace

extern "C" void quelt_progress_bar(double fraction, bool done) {
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(std::floor(clamped * kCells));
    const std::string bar = std::string(static_cast<size_t>(filled), '=') + '>' +
                            std::string(static_cast<size_t>(kCells - filled), ' ');
    std::printf("%5.1f [%s]\r", clamped * 100.0, bar.c_str());
    if (done) std::printf("\n");
    std::fflush(stdout);
}
