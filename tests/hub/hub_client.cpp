// A program of the hub tests: opens its configuration (a hub's socket) and runs one workload,
// checking every value it reads. Prints "RESULT ok <exchanges>" or "RESULT wrong ..." /
// "RESULT failed <status>" and exits 0 only when every answer was right.
//   hub_client CONFIG regs ADDRESS WIDTH SLOT COUNT [UNTIL]  register writes and reads of its own
//       registers: COUNT steps, or with UNTIL (a file) until that file exists, at most COUNT steps
//   hub_client CONFIG bulk ADDRESS SLOT COUNT  COUNT steps of writing and reading back runs of
//       0x4000 registers from 0x4000 * SLOT (1 to 3)
//   hub_client CONFIG scan COUNT                whole identify scans, each finding the same tree
//   hub_client CONFIG lock [HELD UNTIL]  one request of the system lock: "RESULT ok granted" or
//       "RESULT ok denied"; a grant is released at once, or with HELD and UNTIL (files) HELD is
//       created and the lock kept until UNTIL exists (at most 10 s)
//   hub_client CONFIG lock-behind  an identify request to the lock module and, without waiting,
//       a lock request: "RESULT ok denied" when the identify answer comes first and then a denial
#include <libconfig.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quelt/domain.h"
#include "quelt/identify.h"
#include "quelt/lock.h"
#include "quelt/msg.h"
#include "quelt/regif.h"
#include "quelt/status.h"

namespace {
int failed(const char* what, quelt_status s) {
    std::printf("RESULT failed %s %s\n", what, quelt_status_name(s));
    return 2;
}

// The value a writer of `slot` puts into its register at step `i`: different for every slot
// and step, so an answer meant for another program or another step never matches.
uint64_t value_of(uint32_t slot, uint32_t i) {
    return (uint64_t{slot} << 40) ^ (uint64_t{i} * 0x9E3779B1u) ^ 0x5A5A0000u;
}

// The module at `address`, identified; nullptr after printing why not.
quelt_module* regif_at(quelt_domain* d, const char* address) {
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    quelt_addr_copy(addr, quelt_addr_from_string(address));
    if (quelt_status s = quelt_identify_scan_subtree(d, addr, 2000); s != E_QUELT_OK) {
        failed("identify", s);
        return nullptr;
    }
    quelt_module* m = nullptr;
    quelt_identify_by_address(d, addr, &m);
    if (m == nullptr) failed("no register interface at the address", E_QUELT_MODULE_INVALID);
    return m;
}

int regs(quelt_domain* d, const char* address, uint32_t width, uint32_t slot, uint32_t count,
         const char* until) {
    quelt_module* m = regif_at(d, address);
    if (m == nullptr) return 2;
    const uint64_t mask = width == 64 ? ~0ull : (1ull << width) - 1;
    const uint16_t reg = static_cast<uint16_t>(32 + slot);  // clear of the user design's registers
    uint32_t i = 0;
    for (; i < count && !(until && std::filesystem::exists(until)); ++i) {
        uint64_t v = value_of(slot, i) & mask, back = 0;
        quelt_status s = quelt_regif_write(m, reg, 1, &v, width, true, 5000);
        if (s != E_QUELT_OK) return failed("write", s);
        s = quelt_regif_read(m, reg, 1, &back, width, 5000);
        if (s != E_QUELT_OK) return failed("read", s);
        if ((back & mask) != v) {
            std::printf("RESULT wrong step %u: read 0x%" PRIx64 ", wrote 0x%" PRIx64 "\n", i, back,
                        v);
            return 1;
        }
    }
    std::printf("RESULT ok %u\n", i * 2);
    return 0;
}

// Long runs of 64-bit registers, 0x4000 of them from 0x4000 * SLOT: each step writes values of
// its own and reads the whole run back, one frame of 128 KiB each way.
int bulk(quelt_domain* d, const char* address, uint32_t slot, uint32_t count) {
    quelt_module* m = regif_at(d, address);
    if (m == nullptr) return 2;
    constexpr uint16_t kRun = 0x4000;
    const auto first = static_cast<uint16_t>(kRun * slot);
    std::vector<uint64_t> out(kRun), back(kRun);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t r = 0; r < kRun; ++r) out[r] = value_of(slot, i) ^ (uint64_t{r} << 20);
        quelt_status s = quelt_regif_write(m, first, kRun, out.data(), 64, true, 5000);
        if (s != E_QUELT_OK) return failed("write", s);
        s = quelt_regif_read(m, first, kRun, back.data(), 64, 5000);
        if (s != E_QUELT_OK) return failed("read", s);
        const auto diff = std::mismatch(out.begin(), out.end(), back.begin());
        if (diff.first != out.end()) {
            std::printf(
                "RESULT wrong step %u register %zu: read 0x%" PRIx64 ", wrote 0x%" PRIx64 "\n", i,
                first + static_cast<size_t>(diff.first - out.begin()), *diff.second, *diff.first);
            return 1;
        }
    }
    std::printf("RESULT ok %u\n", count * 2);
    return 0;
}

int scans(quelt_domain* d, uint32_t count) {
    uint32_t first = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (quelt_status s = quelt_identify_scan(d); s != E_QUELT_OK) return failed("scan", s);
        const uint32_t n = quelt_identify_count(d);
        if (i == 0) first = n;
        if (n == 0 || n != first) {
            std::printf("RESULT wrong scan %u found %u modules, the first %u\n", i, n, first);
            return 1;
        }
    }
    std::printf("RESULT ok %u\n", count * first);
    return 0;
}

void wait_for(const char* file) {
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int lock(quelt_domain* d, const char* held, const char* until) {
    if (quelt_status s = quelt_identify_scan(d); s != E_QUELT_OK) return failed("scan", s);
    quelt_module** found = nullptr;
    uint32_t count = 0;
    quelt_identify_by_type(d, QUELT_MODULE_LOCK, &found, &count);
    quelt_module* m = count > 0 ? found[0] : nullptr;
    std::free(found);
    if (m == nullptr) return failed("no lock module", E_QUELT_MODULE_INVALID);
    quelt_status s = quelt_lock_request(m, 10000, 0);
    if (s == E_QUELT_LOCK_DENIED) {
        std::printf("RESULT ok denied\n");
        return 0;
    }
    if (s != E_QUELT_OK) return failed("lock", s);
    if (held) {
        std::ofstream(held).put('\n');
        wait_for(until);
    }
    if ((s = quelt_lock_release(m)) != E_QUELT_OK) return failed("release", s);
    std::printf("RESULT ok granted\n");
    return 0;
}
// Both requests go out before either answer is read, as a program that pipelines them would:
// the answers must come in the order of the requests, whoever made them.
int lock_behind(quelt_domain* d) {
    if (quelt_status s = quelt_identify_scan(d); s != E_QUELT_OK) return failed("scan", s);
    quelt_module** found = nullptr;
    uint32_t count = 0;
    quelt_identify_by_type(d, QUELT_MODULE_LOCK, &found, &count);
    const quelt_addr_t* at = count > 0 ? found[0]->address : nullptr;
    std::free(found);
    if (at == nullptr) return failed("no lock module", E_QUELT_MODULE_INVALID);
    const quelt_msg identify = quelt_header_create(QUELT_CMD_IDENTIFY, 0, 0, 0);
    const quelt_msg request[2] = {quelt_header_create(QUELT_CMD_READ, 0, 1, 0), 10000};
    if (quelt_status s = quelt_write(d, at, &identify); s != E_QUELT_OK) return failed("write", s);
    if (quelt_status s = quelt_write(d, at, request); s != E_QUELT_OK) return failed("write", s);
    quelt_msg first[8] = {}, second[8] = {};
    if (quelt_status s = quelt_read_timeout(d, at, first, 8, 5000); s != E_QUELT_OK)
        return failed("read", s);
    if (quelt_status s = quelt_read_timeout(d, at, second, 8, 5000); s != E_QUELT_OK)
        return failed("read", s);
    const uint8_t c1 = quelt_header_get_cmd(first), c2 = quelt_header_get_cmd(second);
    if (c1 != QUELT_CMD_IDENTIFY || c2 != QUELT_CMD_READ || second[1] != 2) {
        std::printf("RESULT wrong answers 0x%02x then 0x%02x (payload %" PRIu64 ")\n", c1, c2,
                    second[1]);
        return 1;
    }
    std::printf("RESULT ok denied\n");
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: hub_client CONFIG regs ADDRESS WIDTH SLOT COUNT [UNTIL] | "
                     "bulk ADDRESS SLOT COUNT | scan COUNT | lock [HELD UNTIL] | lock-behind\n");
        return 3;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    config_t config;
    config_init(&config);
    if (config_read_file(&config, argv[1]) != CONFIG_TRUE) return 3;
    quelt_domain* d = nullptr;
    int code = 3;
    if (quelt_status s = quelt_open_by_config_handle(&d, &config); s != E_QUELT_OK) {
        code = failed("open", s);
    } else if (std::strcmp(argv[2], "regs") == 0 && (argc == 7 || argc == 8)) {
        code = regs(d, argv[3], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0)),
                    static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)),
                    static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 0)),
                    argc == 8 ? argv[7] : nullptr);
    } else if (std::strcmp(argv[2], "bulk") == 0 && argc == 6) {
        code = bulk(d, argv[3], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0)),
                    static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)));
    } else if (std::strcmp(argv[2], "lock") == 0 && (argc == 3 || argc == 5)) {
        code = lock(d, argc == 5 ? argv[3] : nullptr, argc == 5 ? argv[4] : nullptr);
    } else if (std::strcmp(argv[2], "lock-behind") == 0 && argc == 3) {
        code = lock_behind(d);
    } else if (std::strcmp(argv[2], "scan") == 0 && argc == 4) {
        code = scans(d, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)));
    }
    quelt_close(&d);
    config_destroy(&config);
    return code;
}
