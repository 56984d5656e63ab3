// What the user design's capture sources sample: two input buses, the timestamps of their rising
// edges and differences that scatter around an offset, all drawn from the run's seed so that a
// capture repeats exactly; TEST is the counting pattern.
#include "emu/user_design.h"

namespace vemu {
namespace {

// Multiplexer values of the sources (register 12).
enum : uint32_t { kTdiff = 2, kPa = 3, kPb = 4, kTest = 8, kTsPa = 11, kTsPb = 12 };
enum : uint32_t { kTsDiff = 13, kStDiff = 14 };

// Input PA: bit 0 a square wave of kPeriod samples, bits 1..7 a slow count; PB runs a quarter
// period behind PA with the count inverted, as a quadrature pair would.
constexpr uint32_t kPeriod = 64;
// Timestamps count a 250 MHz clock: 4 ticks per sample.
constexpr uint64_t kTicksPerSample = 4;
constexpr uint64_t kTimestampBase = 0x10000;

uint64_t mix(uint64_t x) {  // splitmix64 finaliser
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A narrow, bell-shaped scatter of about +-6 around 0: the sum of four uniform draws of -3..3.
int64_t scatter(uint64_t seed, uint32_t source, uint32_t index) {
    const uint64_t r = mix(seed ^ (uint64_t{source} << 40) ^ index);
    int64_t sum = 0;
    for (int k = 0; k < 4; ++k) sum += static_cast<int64_t>((r >> (16 * k)) % 7) - 3;
    return sum;
}

uint64_t input_bus(uint32_t index, uint32_t delay, bool inverted_count) {
    const uint32_t t = index + kPeriod * 4 - delay;  // never below 0
    const uint64_t clock = (t / (kPeriod / 2)) & 1;
    uint64_t count = (t / (kPeriod * 4)) & 0x7F;
    if (inverted_count) count ^= 0x7F;
    return clock | (count << 1);
}

// Timestamp of rising edge `index` of an input, with the jitter of its sampling.
uint64_t rising_edge(uint64_t seed, uint32_t source, uint32_t index, uint32_t delay) {
    const uint64_t ideal = kTimestampBase + (uint64_t{index} * kPeriod + delay) * kTicksPerSample;
    return ideal + static_cast<uint64_t>(scatter(seed, source, index));
}

uint64_t around(int64_t offset, uint64_t seed, uint32_t source, uint32_t index) {
    return static_cast<uint64_t>(offset + scatter(seed, source, index));
}

}  // namespace

uint64_t UserDesign::signal(uint32_t source, uint32_t index, uint64_t seed) {
    switch (source) {
        case kPa:
            return input_bus(index, 0, false);
        case kPb:
            return input_bus(index, kPeriod / 4, true);
        case kTsPa:
            return rising_edge(seed, source, index, 0);
        case kTsPb:
            return rising_edge(seed, source, index, kPeriod / 4);
        case kTdiff:  // the sequence number rides in the high half, which a TDIFF read drops
            return (uint64_t{index} << 32) | (around(1250, seed, source, index) & 0xFFFFFFFFu);
        case kTsDiff:
            return around(kPeriod / 4 * kTicksPerSample, seed, source, index);
        case kStDiff:
            return around(400, seed, source, index);
        default:
            return sample(index);
    }
}

}  // namespace vemu
