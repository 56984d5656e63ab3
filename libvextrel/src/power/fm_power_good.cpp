// The power-good check after a power-up: the power-good inputs of the expanders, then every
// converter output that was switched on; after a failure the complete status of the converters.
#include <string>
#include <vector>

#include "core/log_macros.h"
#include "power/fm_sequence.h"
#include "vextrel/config.h"
#include "vextrel/errors.h"
#include "vextrel/pmbus.h"

namespace fm_power {
namespace {

constexpr int kUsePec = 1;

// One converter's readings. They stay zero until read_rail fills them, and an entry is left partly
// filled when a later read fails.
struct RailStatus {
    uint16_t vout = 0, word = 0;
    int16_t iout = 0;
    uint8_t mfr = 0, input = 0, status_vout = 0, status_iout = 0, temperature = 0, cml = 0;
};

// Selects the rail's page, then reads Vout, the current, the status word and the manufacturer
// byte, then five status bytes. The first failure is logged and returned, and the following reads
// are skipped.
int32_t read_rail(Run& run, const Rail& rail, RailStatus& st) {
    int32_t s = select_page(run, rail);
    if (s == E_VEXTREL_OK)
        s = pmbus_read_vout(run.mb, run.partial, rail.address, &st.vout, kUsePec);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to access PMBUS Device: %s\n", vextrel_error_name(s));
        return s;
    }
    // All three reads run while the array is built, in list order, before any status is checked. A
    // failed current read therefore does not stop the status word and manufacturer reads, and the
    // first failure in list order is the one reported.
    const struct {
        int32_t status;
        const char* failure;
    } reads[] = {
        {pmbus_read_iout(run.mb, run.partial, rail.address, &st.iout, kUsePec),
         "Failed to access current register @ PMBUS Device: %s\n"},
        {pmbus_read_status_word(run.mb, run.partial, rail.address, &st.word, kUsePec),
         "Failed to access status word register @ PMBUS Device: %s\n"},
        {pmbus_read_mfr_common(run.mb, run.partial, rail.address, &st.mfr, kUsePec),
         "Failed to access mfr common register @ PMBUS Device: %s\n"},
    };
    for (const auto& r : reads) {
        if (r.status != E_VEXTREL_OK) {
            VEXTREL_ERROR(r.failure, vextrel_error_name(r.status));
            return r.status;
        }
    }
    const std::pair<uint8_t, uint8_t*> bytes[] = {{PMBUS_CMD_STATUS_INPUT, &st.input},
                                                  {PMBUS_CMD_STATUS_VOUT, &st.status_vout},
                                                  {PMBUS_CMD_STATUS_IOUT, &st.status_iout},
                                                  {PMBUS_CMD_STATUS_TEMPERATURE, &st.temperature},
                                                  {PMBUS_CMD_STATUS_CML, &st.cml}};
    // Every status byte comes from the page selected at the start of this function.
    for (const auto& [command, out] : bytes) {
        s = pmbus_read_status_byte(run.mb, run.partial, rail.address, command, out, kUsePec);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to access status register 0x%02x @ PMBUS Device: %s\n", command,
                          vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}

// The rails the power-up switched on; a PVIO rail runs from the module only while its
// internal-run bit is set. Rails the module sequences itself are only shown.
bool switched_on(const Run& run, size_t index) {
    // Checked-only rails are never switched on by the power-up, so they can never fail the check.
    if (run.family->rails[index].checked_only) return false;
    // A rail that feeds a PVIO supply counts as on only when that supply's internal_run bit is
    // set. Any other rail, such as the core or transceiver converters, counts as on.
    for (const PvioSupply& p : run.family->pvio) {
        if (static_cast<size_t>(p.rail) == index) return is_set(run, p.internal_run);
    }
    return true;
}

// Prints every rail in family order, including checked-only rails and those not switched on.
void dump(const Run& run, const std::vector<RailStatus>& status) {
    VEXTREL_ERROR("  Complete PMBUS Status: \n");
    for (size_t i = 0; i < status.size(); ++i) {
        const Rail& rail = run.family->rails[i];
        const RailStatus& st = status[i];
        const int m = static_cast<int>(i);
        const int page = rail.page < 0 ? 0 : rail.page;
        // Unnamed rails (the checked-only ones) are identified by address alone.
        if (rail.name) {
            VEXTREL_ERROR("    Rail module %i (%s, 0x%02x)\n", m, rail.name, rail.address);
        } else {
            VEXTREL_ERROR("    Rail module %i (0x%02x)\n", m, rail.address);
        }
        VEXTREL_ERROR("    Rail module %i Status Input               : 0x00%.2X\n", m, st.input);
        VEXTREL_ERROR("    Rail module %i Page %i Status Word         : 0x%.4X\n", m, page,
                      st.word);
        VEXTREL_ERROR("    Rail module %i Page %i Status Vout         : 0x00%.2X\n", m, page,
                      st.status_vout);
        VEXTREL_ERROR("    Rail module %i Page %i Status Iout         : 0x00%.2X\n", m, page,
                      st.status_iout);
        VEXTREL_ERROR("    Rail module %i Page %i Status Temperature  : 0x00%.2X\n", m, page,
                      st.temperature);
        VEXTREL_ERROR("    Rail module %i Page %i Status CML          : 0x00%.2X\n", m, page,
                      st.cml);
        VEXTREL_ERROR("    Rail module %i Page %i MFR Common          : 0x00%.2X\n", m, page,
                      st.mfr);
        VEXTREL_ERROR("    Rail module %i Page %i Vout                : %1.3fV\n", m, page,
                      pmbus_linear16_to_value(st.vout));
        // Iout is read as a signed value; casting it back to 16 unsigned bits keeps the bit
        // pattern for linear11 decoding.
        VEXTREL_ERROR("    Rail module %i Page %i Iout                : %1.3fA\n", m, page,
                      pmbus_linear11_to_value(static_cast<uint16_t>(st.iout)));
    }
}

// Reads the expanders first, because the power-good bits are tested on that read. The first unset
// bit ends the check; for mu, P5V0 is tested before P2V5.
int32_t check_inputs(Run& run) {
    int32_t s = read_expanders(run);
    if (s != E_VEXTREL_OK) return s;
    for (const PowerGood& pg : run.family->power_good) {
        if (!is_set(run, pg.bit)) {
            VEXTREL_ERROR("Power fail on PSU %s\n", pg.name);
            return E_VEXTREL_POWER_FAIL;
        }
    }
    return E_VEXTREL_OK;
}

}  // namespace

int32_t check_power_good(Run& run) {
    // With this variable set, nothing is read at all and success is returned.
    if (vextrel_env_is_set(VEXTREL_ENV_DISABLE_PGOOD_CHECKING)) {
        const std::string rule(108, '#');
        VEXTREL_WARNING("%s\n", rule.c_str());
        VEXTREL_WARNING(
            "# Environment variable LIBVEXTREL_DISABLE_PGOOD_CHECKING is set. Potential PGOOD "
            "errors will be ignored.   #\n");
        VEXTREL_WARNING("%s\n", rule.c_str());
        return E_VEXTREL_OK;
    }
    int32_t s = check_inputs(run);
    if (s != E_VEXTREL_OK) return s;
    // status[i] belongs to rails[i]; dump relies on that pairing.
    std::vector<RailStatus> status(run.family->rails.size());
    bool failed = false;
    for (size_t i = 0; i < status.size(); ++i) {
        s = read_rail(run, run.family->rails[i], status[i]);
        // A read failure returns at once, without the status dump and without reading the
        // remaining rails.
        if (s != E_VEXTREL_OK) return s;
        // The status word's power-good bit is active low, so a set bit means the output is not
        // good.
        const bool good = !(status[i].word & PMBUS_STATUS_WORD_POWER_GOOD_N);
        // A rail not switched on may report not good without failing, for example a PVIO rail
        // whose internal-run bit is clear. The loop goes on after a failure, so every failing rail
        // is logged before the single dump.
        if (!good && switched_on(run, i)) {
            VEXTREL_ERROR("Power fail on PMBUS PSU %s\n", run.family->rails[i].name);
            failed = true;
        }
    }
    if (!failed) return E_VEXTREL_OK;
    dump(run, status);
    return E_VEXTREL_POWER_FAIL;
}

}  // namespace fm_power
