// SelectMAP configuration run: flush, bitstream format detection, chunked transfer, toggle clock
// mode and the DONE polls; the toggle clock is switched off again on every path.
#define QLOG_FUNCTION "quelt_selectmapif_configure_fpga"

#include "modules/client_log.h"
#include "modules/config_if/config_port.h"
#include "modules/config_if/selectmapif_internal.h"
#include "modules/config_if/sync_word.h"
#include "modules/module_checks.h"
#include "quelt/backend.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
using namespace quelt::cfgport;
using Found = quelt::SyncWordFinder::Found;
// Passed to every helper, so their log lines name the configure operation.
constexpr const char* kCaller = QLOG_FUNCTION;

// Feeds the file chunk by chunk to the finder and stops the scan at the first word found; a file
// that contains neither word is treated as plain.
bool detect_swapped(BitstreamFile& file) {
    quelt::SyncWordFinder finder;
    file.scan([&](const uint8_t* bytes, size_t n) {
        finder.feed(bytes, n);
        // Returning true asks scan for the next chunk, and false ends the scan.
        return finder.found() == Found::not_yet;
    });
    switch (finder.found()) {
        case Found::not_yet:
            QLOG_WARNING(
                "unable to detect bitstream format - assuming non swapped configuration "
                "bitstream!\n");
            return false;
        case Found::plain:
            QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "detected non swapped configuration bitstream!\n");
            return false;
        case Found::swapped:
            break;
    }
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "detected swapped configuration bitstream!\n");
    return true;
}

// Makes at most *polls status reads, or one if *polls is 0, each after a 1000 backend wait. On
// DONE, *polls becomes the count of reads made before the one that saw DONE: with *polls 3 and
// DONE on the third read it becomes 2. On failure *polls is left unchanged.
quelt_status wait_for_done(ConfigRun& run, uint32_t* polls) {
    const uint32_t most = *polls ? *polls : 1;
    for (uint32_t made = 0;; ++made) {
        if (quelt_status s = quelt_backend_usleep(run.m->domain, 1000); s != E_QUELT_OK) return s;
        if (quelt_status s = run.read_status(); s != E_QUELT_OK) return s;
        QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "FPGA status is 0x%02x.\n", run.status);
        if (run.status & QUELT_SELECTMAPIF_STATUS_DONE) {
            QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "FPGA configuration finished successfully!\n");
            *polls = made;
            return E_QUELT_OK;
        }
        // With most 3, the reads are made with `made` at 0, 1 and 2, and the loop breaks after the
        // third.
        if (made + 1 >= most) break;
    }
    QLOG_ERROR("FPGA configuration failed: DONE pin did not go high!\n");
    // DONE low but INIT_B still high gives NO_DONE, while INIT_B low gives the INIT_B status.
    if (run.status & QUELT_SELECTMAPIF_STATUS_INIT_B) return E_QUELT_SELECTMAPIF_NO_DONE;
    QLOG_ERROR("FPGA configuration failed: INIT_B Pin is low, indicating CRC error!\n");
    return E_QUELT_SELECTMAPIF_INIT_B;
}

// Everything between opening the file and switching the toggle clock off.
quelt_status configure(ConfigRun& run, uint32_t* polls, quelt_progress_callback progress) {
    // The buffer must exist before detect_swapped, because scan reads into the same message buffer
    // that send later fills.
    if (quelt_status s = run.file.allocate(kCaller); s != E_QUELT_OK) return s;
    // The flush leaves its last status byte in run.status, so finish has it even when the flush
    // fails.
    if (quelt_status s = quelt::selectmap_flush(run.m, &run.status); s != E_QUELT_OK) return s;
    if (detect_swapped(run.file)) {
        // A fresh status byte serves as the base of the control byte, which is written back with
        // the bit-swap bit added.
        if (quelt_status s = run.read_status(); s != E_QUELT_OK) return s;
        QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "enabling bit swapping in selectmap interface...\n");
        const uint8_t bits = run.status | QUELT_SELECTMAPIF_CTRL_BITSWAP;
        if (quelt_status s = run.control(bits, kCaller); s != E_QUELT_OK) return s;
    }
    uint16_t next_tag = 0;
    quelt_status s = run.file.send(run.m, kCaller, E_QUELT_SELECTMAPIF_FILE, progress, &next_tag);
    // clock_on runs only after send has succeeded, and either failure is returned before the DONE
    // polls.
    if (s != E_QUELT_OK || (s = run.clock_on(kCaller)) != E_QUELT_OK) return s;
    return wait_for_done(run, polls);
}
}  // namespace

extern "C" quelt_status quelt_selectmapif_configure_fpga(quelt_module* m, const char* path,
                                                         uint32_t* polls,
                                                         quelt_progress_callback progress) {
    if (quelt_status s = quelt::check_handle(m, kCaller); s != E_QUELT_OK) return s;
    // Checked after the handle, so a bad handle is reported before a missing path or count.
    if (path == nullptr || polls == nullptr) return E_QUELT_WRONG_PARAMETER;
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "called with bit file '%s'... (quelt module address %s)\n",
              path, quelt_addr_to_string(m->address));
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "work with the local file\n");
    ConfigRun run{m, quelt::selectmap_ops(), {}, 0};
    // An open failure returns before finish is reached.
    quelt_status s =
        run.file.open(path, kCaller, {E_QUELT_SELECTMAPIF_NO_SUCH_FILE, E_QUELT_SELECTMAPIF_FILE});
    if (s != E_QUELT_OK) return s;
    // finish receives configure's status whatever step it stopped at.
    return run.finish(configure(run, polls, progress), kCaller);
}
