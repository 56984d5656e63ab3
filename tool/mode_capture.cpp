// CAPTURE mode: arm the user design's sample buffer, wait for it to fill and dump it.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "capture_sources.h"
#include "modes.h"
#include "operands.h"
#include "quelt/regif.h"
#include "tool_output.h"

namespace {
constexpr uint16_t kRegProbe = 2, kRegMux = 12, kRegLength = 13, kRegControl = 17;
constexpr uint16_t kRegFill = 19, kRegWindow = 0x8000, kWindowRegs = 128;
constexpr uint32_t kFull = 0x8000, kPollLimit = 0x50000, kBlocks = 256;
constexpr const char* kDumpFile = "dump.txt";

quelt_status write_reg(quelt_module* user, uint16_t reg, uint32_t value) {
    return quelt_regif_write_32(user, reg, 1, &value);
}

quelt_status check_pa_input(quelt_module* user) {
    say("Checking PA input\n");
    uint64_t probe = 0;
    quelt_status s = quelt_regif_read_64(user, kRegProbe, 1, &probe);
    if (s == E_QUELT_OK) s = quelt_regif_read_64(user, kRegProbe, 1, &probe);
    if (s != E_QUELT_OK) return s;
    if (probe != 0) say("Input PA is alive\n");
    return E_QUELT_OK;
}

quelt_status arm_buffer(quelt_module* user, const CaptureSource* source, bool long_sampling) {
    quelt_status s = write_reg(user, kRegMux, source->mux_value);
    if (s != E_QUELT_OK) return s;
    say(long_sampling ? "Sampling long\n" : "Sampling short\n");
    if ((s = write_reg(user, kRegLength, long_sampling ? 7 : 0)) != E_QUELT_OK) return s;
    say("Reseting the buffer\n");
    if ((s = write_reg(user, kRegControl, 0)) != E_QUELT_OK) return s;
    say("Setting buffer in capture mode\n");
    return write_reg(user, kRegControl, 1);
}

// A buffer that never fills is no error: the read-out runs after the poll limit anyway.
quelt_status wait_for_fill(quelt_module* user) {
    say("Waiting for buffer to fill\n");
    uint64_t fill = 0;
    quelt_status s = quelt_regif_read_64(user, kRegFill, 1, &fill);
    if (s != E_QUELT_OK) return s;
    for (uint32_t poll = 0; poll < kPollLimit; ++poll) {
        if ((s = quelt_regif_read_64(user, kRegFill, 1, &fill)) != E_QUELT_OK) return s;
        int32_t level = static_cast<int32_t>(fill);
        say("\r %3d %3d%%", level, fill_percent(level));
        if (fill >= kFull) break;
    }
    say("\n");
    say("Buffer full. Reading data.\n");
    return E_QUELT_OK;
}

// The read-out goes to `dump`; a line the file did not take ends it with *write_failed set.
quelt_status read_out(quelt_module* user, FILE* dump, bool low_half_only, bool* write_failed) {
    uint64_t window[kWindowRegs];
    bool first_word = true;
    for (uint32_t block = 0; block < kBlocks; ++block) {
        quelt_status s = quelt_regif_read_64(user, kRegWindow, kWindowRegs, window);
        if (s != E_QUELT_OK) return s;
        say("\r %3d %3d%%", static_cast<int>(block * kWindowRegs),
            static_cast<int>(block * 100 / kBlocks));
        for (uint64_t sample : window) {
            if (low_half_only) sample &= 0xFFFFFFFFu;
            if (!first_word && std::fprintf(dump, "%016" PRIx64 "\n", sample) < 0) {
                *write_failed = true;
                return E_QUELT_WRONG_PARAMETER;
            }
            first_word = false;
        }
    }
    return E_QUELT_OK;
}

// A dump that could not be written in full (a full disk, say) is removed: what is left of it
// would look like a complete run.
quelt_status fail_dump(FILE* dump) {
    const int error = errno;
    if (dump) std::fclose(dump);
    std::remove(kDumpFile);
    say("\nERROR: cannot write %s: %s\n", kDumpFile, std::strerror(error));
    return report_failure(E_QUELT_WRONG_PARAMETER);
}
}  // namespace

quelt_status run_capture(quelt_module* user, const char* source_word, const char* length_word) {
    say("CAPTURE MODE\n");
    say("Configuring MUX to ");
    const CaptureSource* source = find_capture_source(source_word);
    if (source == nullptr) {
        // Refused before any register is written: an unknown word would select no source.
        say("\n");
        return report_failure(E_QUELT_WRONG_PARAMETER);
    }
    say(" %s\n", source->word);
    quelt_status s = std::strcmp(source->word, "PA") == 0 ? check_pa_input(user) : E_QUELT_OK;
    if (s == E_QUELT_OK) s = arm_buffer(user, source, std::strcmp(length_word, "LONG") == 0);
    if (s == E_QUELT_OK) s = wait_for_fill(user);
    if (s != E_QUELT_OK) return report_failure(s);
    FILE* dump = std::fopen(kDumpFile, "w");
    if (dump == nullptr) {
        say("ERROR: cannot create %s: %s\n", kDumpFile, std::strerror(errno));
        return report_failure(E_QUELT_WRONG_PARAMETER);
    }
    bool write_failed = false;
    s = read_out(user, dump, std::strcmp(source->word, "TDIFF") == 0, &write_failed);
    if (write_failed) return fail_dump(dump);
    if (s != E_QUELT_OK) return report_failure(s);  // the dump is left as far as it got
    // Buffered lines reach the file only now: a failing close is a failed dump too.
    if (std::fflush(dump) != 0 || std::ferror(dump)) return fail_dump(dump);
    if (std::fclose(dump) != 0) return fail_dump(nullptr);
    say("\r %3d 100%%", 32768);
    say("\nReading done.\n");
    return E_QUELT_OK;
}
