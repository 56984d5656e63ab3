// Trivium keystream throughput on one core against memcpy bandwidth of the same buffer size,
// measured in the same run. One line per figure: value, baseline, ratio.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "trivium.h"
#include "trivium_wide.h"
#include "word_cipher.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping work whose result is only in memory.
inline void clobber(const void* p) {
    asm volatile("" : : "r"(p) : "memory");
}

// Best bytes per second over a few runs of at least min_seconds each.
template <typename F>
double bytes_per_second(std::size_t bytes_per_call, F&& call, double min_seconds = 0.25) {
    double best = 0;
    for (int rep = 0; rep < 3; ++rep) {
        std::size_t calls = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            for (int i = 0; i < 64; ++i) call();
            calls += 64;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < min_seconds);
        best = std::max(best, static_cast<double>(calls * bytes_per_call) / elapsed);
    }
    return best;
}

}  // namespace

int main() {
    constexpr std::size_t kChunk = 16 * 1024;  // cache-resident, like a batch of message words
    std::vector<std::uint8_t> src(kChunk, 0x5A), dst(kChunk);
    std::vector<std::uint64_t> words(kChunk / 8, 0x0123456789ABCDEFull);

    const std::uint8_t key[10] = {0x80};
    const std::uint8_t iv[10] = {};
    quelt::crypto::Trivium core(key, iv);
    quelt::crypto::WordCipher cipher(key, iv);

    const double memcpy_bps = bytes_per_second(kChunk, [&] {
        std::memcpy(dst.data(), src.data(), kChunk);
        clobber(dst.data());
        clobber(src.data());
    });
    const double keystream_bps = bytes_per_second(kChunk, [&] {
        core.next_bytes(dst.data(), kChunk);
        clobber(dst.data());
    });
    const double xor_words_bps = bytes_per_second(kChunk, [&] {
        cipher.xor_words(words.data(), words.size());
        clobber(words.data());
    });

    const bool wide = quelt::crypto::detail::trivium_use_wide(true);
    quelt::crypto::detail::trivium_use_wide(false);
    const double scalar_bps = bytes_per_second(kChunk, [&] {
        cipher.xor_words(words.data(), words.size());
        clobber(words.data());
    });
    quelt::crypto::detail::trivium_use_wide(wide);

    std::printf(
        "trivium keystream: %.3g B/s per core (next_bytes, 16 KiB) | memcpy 16 KiB: %.3g B/s"
        " | ratio %.3f\n",
        keystream_bps, memcpy_bps, keystream_bps / memcpy_bps);
    std::printf(
        "trivium xor_words: %.3g B/s per core (in place, 2048 words) | memcpy 16 KiB: %.3g"
        " B/s | ratio %.3f\n",
        xor_words_bps, memcpy_bps, xor_words_bps / memcpy_bps);
    std::printf("trivium xor_words, %s path: %.3g B/s | scalar path: %.3g B/s | ratio %.2f\n",
                wide ? "wide" : "scalar (no wide path here)", xor_words_bps, scalar_bps,
                xor_words_bps / scalar_bps);
    return 0;
}
