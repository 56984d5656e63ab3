#include "trivium_wide.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUELT_TRIVIUM_WIDE 1
#endif

namespace quelt::crypto::detail {

namespace {

// Three steps per round (see below), and short runs stay scalar: loading and storing the
// vectors costs about as much as a few steps.
constexpr std::size_t kUnroll = 3;
constexpr std::size_t kMinBlocks = 6;

#ifdef QUELT_TRIVIUM_WIDE
bool processor_has_wide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");
}
#else
bool processor_has_wide() {
    return false;
}
#endif

std::atomic<bool>& wide_on() {
    static std::atomic<bool> on{processor_has_wide()};
    return on;
}

}  // namespace

std::size_t trivium_wide_blocks(std::size_t blocks) {
    if (blocks < kMinBlocks || !wide_on().load(std::memory_order_relaxed)) return 0;
    return blocks - blocks % kUnroll;
}

bool trivium_use_wide(bool on) {
    wide_on().store(on && processor_has_wide(), std::memory_order_relaxed);
    return wide_on().load(std::memory_order_relaxed);
}

#ifdef QUELT_TRIVIUM_WIDE

namespace {

// Lane L of the state vectors holds, at step t, register (L + t) mod 3 (a = 0, b = 1, c = 2;
// lane 3 stays zero): s0 its newest 64 bits, s1 the 64 before, as in TriviumRegs. Each lane
// then computes, from its own register, what that register gives the next one: for a,
// t1 ^ (a91 & a92), which with b78 makes b's new bits. The new bits of register r + 1 land in
// lane L, where r was, so only the one tap taken from register r + 1 (its own feedback tap)
// and its older word cross lanes, and that crossing runs beside the feedback's AND-XOR rather
// than after it. After three steps every register is back in its lane.
//
// Shift counts of the funnel shifts: tap k is (x0:x1) >> (128 - k), i.e. the upper half of
// (x0:x1) << (k - 64). Per register a, b, c:
//   p1: a66 b69 c66   p2: a93 b84 c111   (p1 ^ p2 = t1, t2, t3)
//   q1: a91 b82 c109  q2: a92 b83 c110   (the AND of the feedback)
//   f:  a69 b78 c87                      (the register's own feedback tap)
struct Counts {
    __m256i p1, p2, q1, q2, f;
};

__attribute__((target("avx512vl,avx512vbmi2"))) __m256i lanes(const int (&per_reg)[3],
                                                              unsigned phase) {
    // Lane L holds register (L + phase) mod 3.
    return _mm256_set_epi64x(0, per_reg[(2 + phase) % 3] - 64, per_reg[(1 + phase) % 3] - 64,
                             per_reg[phase % 3] - 64);
}

__attribute__((target("avx512vl,avx512vbmi2"))) Counts counts_for(unsigned phase) {
    static constexpr int p1[3] = {66, 69, 66}, p2[3] = {93, 84, 111}, q1[3] = {91, 82, 109},
                         q2[3] = {92, 83, 110}, f[3] = {69, 78, 87};
    return {lanes(p1, phase), lanes(p2, phase), lanes(q1, phase), lanes(q2, phase),
            lanes(f, phase)};
}

// One step: returns t1, t2, t3 in lanes 0..2 (in the order of the registers there; their XOR
// is the 64 keystream bits) and advances the state.
__attribute__((target("avx512vl,avx512vbmi2"), always_inline)) inline __m256i wide_step(
    __m256i& s0, __m256i& s1, const Counts& k) {
    constexpr int kNextLane = _MM_SHUFFLE(3, 0, 2, 1);  // lane L takes lane L + 1 (mod 3)
    const __m256i p =
        _mm256_xor_si256(_mm256_shldv_epi64(s0, s1, k.p1), _mm256_shldv_epi64(s0, s1, k.p2));
    const __m256i q1 = _mm256_shldv_epi64(s0, s1, k.q1);
    const __m256i q2 = _mm256_shldv_epi64(s0, s1, k.q2);
    const __m256i gives = _mm256_ternarylogic_epi64(p, q1, q2, 0x78);  // p ^ (q1 & q2)
    const __m256i own = _mm256_permute4x64_epi64(_mm256_shldv_epi64(s0, s1, k.f), kNextLane);
    s1 = _mm256_permute4x64_epi64(s0, kNextLane);
    s0 = _mm256_xor_si256(gives, own);
    return p;
}

}  // namespace

__attribute__((target("avx512vl,avx512vbmi2"))) void trivium_wide_xor(TriviumRegs& r,
                                                                      const std::uint8_t* src,
                                                                      std::uint8_t* dst,
                                                                      std::size_t blocks) {
    const Counts k0 = counts_for(0), k1 = counts_for(1), k2 = counts_for(2);
    __m256i s0 = _mm256_set_epi64x(0, static_cast<long long>(r.c0), static_cast<long long>(r.b0),
                                   static_cast<long long>(r.a0));
    __m256i s1 = _mm256_set_epi64x(0, static_cast<long long>(r.c1), static_cast<long long>(r.b1),
                                   static_cast<long long>(r.a1));
    // The keystream of a round of steps goes through a small buffer, so the steps' chain of
    // vector operations is not interleaved with lane extractions.
    constexpr std::size_t kRound = 48;
    static_assert(kRound % kUnroll == 0);
    alignas(32) std::uint64_t t[kRound][4];
    const std::size_t rows_used = blocks < kRound ? blocks : kRound;
    while (blocks != 0) {
        const std::size_t n = blocks < kRound ? blocks : kRound;
        for (std::size_t i = 0; i < n; i += kUnroll) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(t[i]), wide_step(s0, s1, k0));
            _mm256_store_si256(reinterpret_cast<__m256i*>(t[i + 1]), wide_step(s0, s1, k1));
            _mm256_store_si256(reinterpret_cast<__m256i*>(t[i + 2]), wide_step(s0, s1, k2));
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t w;
            std::memcpy(&w, src + 8 * i, 8);
            w ^= t[i][0] ^ t[i][1] ^ t[i][2];
            std::memcpy(dst + 8 * i, &w, 8);
        }
        src += 8 * n;
        dst += 8 * n;
        blocks -= n;
    }
    alignas(32) std::uint64_t out0[4], out1[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out0), s0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out1), s1);
    r = {out0[0], out1[0], out0[1], out1[1], out0[2], out1[2]};
    // The round buffer held keystream: clear it, as wipe() does for the state.
    volatile std::uint64_t* v = &t[0][0];
    for (std::size_t i = 0; i < rows_used * 4; ++i) v[i] = 0;
}

#else

void trivium_wide_xor(TriviumRegs&, const std::uint8_t*, std::uint8_t*, std::size_t) {}

#endif

}  // namespace quelt::crypto::detail
