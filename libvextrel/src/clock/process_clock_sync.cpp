// After the FPGAs are configured: clocks from user FPGAs are aligned, the clock managers the
// configuration describes are programmed, every design gets the SYNC delay of its place in the
// chain, and the sync generators get the extra delay slow ACM clocks need before the start event.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "clock/acm_internal.h"
#include "clock/clock_log.h"
#include "motherboard/ctrlfpga_regs.h"
#include "vextrel/acm.h"
#include "vextrel/clock_align.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/config.h"
#include "vextrel/ctrlfpga.h"

using namespace ctrlfpga;
using namespace clockmgmt;

namespace {

// Site numbers for the eight entries of each board's info row. Entries 0..3 are configured
// unconditionally and checked against FPGA module settings, while entries 4..7 count only when
// they use an ACM.
constexpr int32_t kSites[VEXTREL_ACM_SITES] = {0, 1, 2, 3, 15, 16, 17, 18};
// Register of sync 0's extra delay. Sync k sits at 25 + 2k, so sync 3 is at 31.
constexpr uint16_t kRegExtraSyncDelay = 25;  // + 2 x clock
// Event number passed to vextrel_acm_sync_event once a generator clock's receivers use ACM.
constexpr int32_t kStartEvent = 1;

using SiteInfo = vextrel_site_clock_info[VEXTREL_ACM_SITES];

struct Span {
    // Both ends are inclusive. lo == hi == n means no other board receives the clock.
    int32_t lo, hi;  // boards receiving the clock of the board in between, itself included
};

// The boards that receive clock k from board n.
Span receivers(const vextrel_clock_matrix& m, int32_t count, int32_t n, int k) {
    // Grows left while the board below takes NEXT_MB and right while the board above takes
    // PREV_MB. With 4 boards, n = 1, board 0 NEXT_MB and boards 2 and 3 PREV_MB, the span is 0..3.
    // The first board not taking from n's direction ends each side.
    Span s{n, n};
    while (s.lo > 0 && m.source[s.lo - 1][k] == VEXTREL_MUX_NEXT_MB) --s.lo;
    while (s.hi + 1 < count && m.source[s.hi + 1][k] == VEXTREL_MUX_PREV_MB) ++s.hi;
    return s;
}

// The board whose clock k board n receives.
int32_t driver(const vextrel_clock_matrix& m, int32_t count, int32_t n, int k) {
    // Follows the chain back to its origin: PREV_MB steps down and NEXT_MB steps up. If boards 3
    // and 2 take PREV_MB and board 1 uses its generator, driver(3) is 1.
    int32_t d = n;
    while (d > 0 && m.source[d][k] == VEXTREL_MUX_PREV_MB) --d;
    while (d + 1 < count && m.source[d][k] == VEXTREL_MUX_NEXT_MB) ++d;
    return d;
}

bool from_user_fpga(int32_t code) {
    return code == VEXTREL_MUX_USER_FPGA_1 || code == VEXTREL_MUX_USER_FPGA_3;
}

// True when the clock starts on this board rather than arriving from a neighbour.
bool sends(int32_t code) {
    return code == VEXTREL_MUX_GENERATOR || from_user_fpga(code);
}

// Building the std::string can throw std::bad_alloc, which process_clock_sync catches.
std::string clock_key(const char* pattern, int32_t n, int k) {
    char key[200];
    vextrel_config_key(key, sizeof key, pattern, n + 1, k);
    return key;
}

int32_t align_user_clocks(vextrel_handle* h, const vextrel_clock_matrix& m) {
    const config_t* c = vextrel_config(h);
    for (int32_t n = 0; n < h->mb_count; ++n)
        for (int k = 0; k < 8; ++k) {
            int32_t runtime = 0;
            vextrel_config_bool(
                c, clock_key(VEXTREL_KEY_CLOCK_RUNTIME_CONFIGURABLE_FMT, n, k).c_str(), &runtime);
            const Span s = receivers(m, h->mb_count, n, k);
            // Synchronizes only clocks from a user FPGA that reach at least one other board and
            // are not marked runtime configurable.
            if (!from_user_fpga(m.source[n][k]) || runtime || (s.lo == n && s.hi == n)) continue;
            const int32_t st = vextrel_acm_synchronize_mb2mb(h, n, k);
            if (st != E_VEXTREL_OK) {
                VEXTREL_ERROR("Failed to synchronize clock motherboard_%d.clk_%d: %s\n", n, k,
                              vextrel_error_name(st));
                return st;
            }
        }
    return E_VEXTREL_OK;
}

int32_t configure_acms(vextrel_handle* h, vextrel_clock_matrix* m, SiteInfo* info) {
    for (int32_t n = 0; n < h->mb_count; ++n)
        for (int k = 1; k < 8; ++k) {
            int32_t ratio = 0;
            for (int i = 0; i < VEXTREL_ACM_SITES; ++i) {
                const vextrel_site_clock_info& site = info[n][i];
                if (i >= 4 && site.site_clock_state[k] != VEXTREL_CLOCK_USED_WITH_ACM) continue;
                // ratio starts at 0 for each clock and goes by pointer to every configured site,
                // and its value after the last site sets the extra delay below.
                const int32_t s = configure_site_acm(h, n, kSites[i], k, site, &ratio);
                if (s != E_VEXTREL_OK) return s;
            }
            const int32_t d = driver(*m, h->mb_count, n, k);
            // The delay is kept at the driving board, because start_clock writes it to that
            // board's control FPGA. Several receiving boards can therefore raise the same entry.
            uint16_t& extra = m->extra_sync_delay[d][k];
            // Twice a ratio from the file may pass the 16 bits of the delay: it ends there.
            const int64_t wanted = 2 * int64_t{ratio} - 10;
            // Only ratios above 5 add delay, and an entry is only ever raised. Ratio 8 gives 6
            // cycles, while ratio 40000 would give 79990 and is held at 65535.
            if (ratio > 5 && extra < wanted)
                extra = static_cast<uint16_t>(std::min<int64_t>(wanted, 0xFFFF));
        }
    return E_VEXTREL_OK;
}

int32_t set_sync_delays(vextrel_handle* h, const vextrel_clock_matrix& m, SiteInfo* info) {
    for (int32_t n = 0; n < h->mb_count; ++n)
        for (int k = 0; k < 8; ++k) {
            // clk_0 is included here. Only clocks that start on board n set delays over their
            // span.
            if (!sends(m.source[n][k])) continue;
            const Span s = receivers(m, h->mb_count, n, k);
            // Every receiver's delay is derived from the farthest receiver's distance. For n = 1
            // over span 0..3, largest is 2 and boards 0..3 are at distances 1, 0, 1, 2.
            const int32_t largest = std::max(n - s.lo, s.hi - n);
            if (largest == 0) continue;
            for (int32_t b = s.lo; b <= s.hi; ++b) {
                const int32_t delay = vextrel_acm_sync_delay_cycles(largest, std::abs(b - n));
                for (int i = 0; i < VEXTREL_ACM_SITES; ++i) {
                    const vextrel_site_clock_info& site = info[b][i];
                    const char* name = vextrel_acm_site_name(&h->mb[b], kSites[i]);
                    VEXTREL_CLOCK_DEBUG_AS("process_clock_sync",
                                           "Setting up SYNC delay for MB_%d.FPGA_%s.clk_%d with "
                                           "delay of %d!\n",
                                           b + 1, name, k, delay);
                    // The message above is logged even for unused sites, which are then skipped.
                    if (site.site_clock_state[k] == VEXTREL_CLOCK_UNUSED) continue;
                    const int32_t st =
                        vextrel_acm_set_sync_delay(site.module, k, static_cast<uint16_t>(delay));
                    if (st != E_VEXTREL_OK) {
                        VEXTREL_ERROR("Failed to setup SYNC delay for MB_%d.FPGA_%s.clk_%d!\n",
                                      b + 1, name, k);
                        return st;
                    }
                }
            }
        }
    return E_VEXTREL_OK;
}

// Modules with and without an ACM on clock k over the boards that receive it.
void count_acm_use(vextrel_handle* h, Span s, int k, SiteInfo* info, int* with, int* without) {
    *with = *without = 0;
    for (int32_t b = s.lo; b <= s.hi; ++b)
        for (int i = 0; i < 4; ++i) {
            std::string name = vextrel_acm_site_name(&h->mb[b], kSites[i]);
            for (char& ch : name)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            char key[200];
            vextrel_config_key(key, sizeof key, VEXTREL_KEY_FPGA_MODULE_FMT, b + 1, name.c_str());
            if (config_lookup(vextrel_config(h), key) == nullptr) continue;
            ++(info[b][i].site_clock_state[k] == VEXTREL_CLOCK_USED_WITH_ACM ? *with : *without);
        }
}

int32_t check_acm_use(vextrel_handle* h, int32_t n, int k, int with, int without) {
    // Uniform use, all with ACM or all without, always passes. A mix needs allow_incomplete_acm
    // for this clock.
    if (with == 0 || without == 0) return E_VEXTREL_OK;
    int32_t allowed = 0;
    vextrel_config_int(vextrel_config(h),
                       clock_key(VEXTREL_KEY_CLOCK_ALLOW_INCOMPLETE_ACM_FMT, n, k).c_str(),
                       &allowed);
    if (allowed) {
        VEXTREL_WARNING("Clock motherboard_%d.clk_%d is received by %d FPGA modules.\n", n + 1, k,
                        with + without);
        VEXTREL_WARNING("%d FPGA modules use ACM, %d FPGA modules do not use ACM.\n", with,
                        without);
        return E_VEXTREL_OK;
    }
    VEXTREL_ERROR("Clock motherboard_%d.clk_%d is received by %d FPGA modules.\n", n + 1, k,
                  with + without);
    VEXTREL_ERROR("%d FPGA modules use ACM, %d FPGA modules do not use ACM.\n", with, without);
    VEXTREL_ERROR("Specify '%s=1;' if this is o.k.\n",
                  clock_key(VEXTREL_KEY_CLOCK_ALLOW_INCOMPLETE_ACM_FMT, n, k).c_str());
    return E_VEXTREL_CONFIG_WRONG_ENTRY;
}

int32_t start_clock(vextrel_handle* h, const vextrel_clock_matrix& m, SiteInfo* info, int32_t n,
                    int k) {
    const int32_t code = m.source[n][k];
    const uint16_t extra = m.extra_sync_delay[n][k];
    // Only a generator-driven sync gets the delay written to hardware. Other sources only get a
    // warning.
    if (code == VEXTREL_MUX_GENERATOR && extra > 0) {
        VEXTREL_INFO("Adding extra SYNC delay of %d cycles to motherboard_%d.sync_%d.\n", extra,
                     n + 1, k);
        const int32_t s = write_reg_noack(h->mb[n].ctrl,
                                          static_cast<uint16_t>(kRegExtraSyncDelay + 2 * k), extra);
        if (s != E_VEXTREL_OK) return s;
    } else if (extra > 0) {
        VEXTREL_WARNING("You must add extra SYNC delay of %d cycles to motherboard_%d.sync_%d.\n",
                        extra, n + 1, k);
    }
    if (!sends(code)) return E_VEXTREL_OK;
    int with = 0, without = 0;
    count_acm_use(h, receivers(m, h->mb_count, n, k), k, info, &with, &without);
    if (int32_t s = check_acm_use(h, n, k, with, without); s != E_VEXTREL_OK) return s;
    // With no receiving module using ACM there is no start event to send.
    if (with == 0) return E_VEXTREL_OK;
    // ACM is rejected on clocks from user FPGAs.
    if (code != VEXTREL_MUX_GENERATOR) {
        VEXTREL_ERROR(
            "Clock motherboard_%d.clk_%d uses ACM. ACM is not supported for clocks from "
            "user FPGAs.\n",
            n + 1, k);
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    return vextrel_acm_sync_event(h, n, k, kStartEvent);
}

}  // namespace

extern "C" {

int32_t process_clock_sync(vextrel_handle* h, vextrel_clock_matrix* matrix,
                           vextrel_site_clock_info info[][VEXTREL_ACM_SITES]) {
    // All three arguments must be non-null before any hardware is touched.
    if (h == nullptr || matrix == nullptr || info == nullptr) return E_VEXTREL_MISSING_HANDLE;
    try {
        int32_t s = align_user_clocks(h, *matrix);
        if (s == E_VEXTREL_OK) s = configure_acms(h, matrix, info);
        // In simulation the per-design SYNC delays are not written, but the ACMs are still
        // configured and started.
        if (s == E_VEXTREL_OK && !h->simulation) s = set_sync_delays(h, *matrix, info);
        // Stops at the first failure. Clocks 1..7 of every board are started in board order.
        for (int32_t n = 0; n < h->mb_count && s == E_VEXTREL_OK; ++n)
            for (int k = 1; k < 8 && s == E_VEXTREL_OK; ++k)
                s = start_clock(h, *matrix, info, n, k);
        return s;
    } catch (const std::bad_alloc&) {
        // The texts of the configuration keys; the tables sized by the file report their own.
        VEXTREL_ERROR("out of memory\n");
        // Only the configuration-key strings allocate here, so std::bad_alloc is the one exception
        // handled.
        return E_VEXTREL_OUT_OF_MEMORY;
    }
}
}
