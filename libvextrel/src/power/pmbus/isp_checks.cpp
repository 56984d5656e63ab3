// The two checking passes of in-system programming: every device answers, every record is one
// the player can run on a device of the module. Nothing is written in either.
#include "core/log_macros.h"
#include "power/pmbus/isp_player.h"
#include "power/pmbus/isp_records.h"
#include "vextrel/errors.h"
#include "vextrel/pmbus.h"

namespace isp {

namespace {

// Errors of one record; its debug line on the way.
int check_record(const Player& p, const Record& r) {
    const Access access = access_of(r.type);
    const uint8_t dev = r.at(kAddressOffset), cmd = r.at(kCommandOffset);
    if (access == Access::none) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  Checking Record %s\n", padded_name(r.type));
    } else {
        const char* format =
            access == Access::write
                ? "  Checking Record %s : write to slave  : 0x%.2X, cmd : 0x%.2X, byte : %i\n"
                : "  Checking Record %s : read from slave : 0x%.2X, cmd : 0x%.2X, byte : %i\n";
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, format, padded_name(r.type), dev, cmd, access_bytes(r));
    }

    if (r.type < 1 || r.type > kLastType) {
        VEXTREL_ERROR("Record 0x%.4X is not defined\n", r.type);
        return 1;
    }
    // A record the player cannot run would stop the programming half way: refuse it up front.
    if (!executed(r.type)) {
        VEXTREL_ERROR("Unhandled RECORD Type: 0x%.4X (length %i)\n", r.type, r.length);
        return 1;
    }
    if (r.length < needed_length(r.type)) {
        VEXTREL_ERROR("Record %s is too short (length %i)\n", padded_name(r.type), r.length);
        return 1;
    }
    int errors = 0;
    if (access != Access::none && r.at(kZeroOffset) != 0) {
        VEXTREL_ERROR("Invalid slave address 0x%.4X. Only 7bit slave addressing is supported\n",
                      r.word(kAddressOffset));
        ++errors;
    }
    if (access != Access::none && !p.known(dev)) {
        VEXTREL_ERROR(
            "PMBUS Slave 0x%.2X (addressed by ispfile) does not exist in "
            "addr_list_of_all_pmbus_devices parameter\n",
            dev);
        ++errors;
    }
    return errors;
}

}  // namespace

int check_slaves(const Player& p) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                  " LT PMBUS Module INSYSTEM Update : Checking PMBUS slaves\n");
    int errors = 0;
    for (uint8_t dev : p.all) {
        const pmbus::Target t = p.target(dev);
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  get_status word of device 0x%.2x (via bridge: %i)\n",
                      dev, t.use_bridge);
        uint16_t status = 0;
        int32_t rc =
            pmbus_read_status_word_bridge(t.mb, t.partial, t.bridge, t.use_bridge, dev, &status, 1);
        if (rc != E_VEXTREL_OK) {
            VEXTREL_ERROR(
                "Failed to access status word register @ PMBUS Device 0x%.2X during slave check : "
                "%s\n",
                dev, vextrel_error_name(rc));
            ++errors;
        }
    }
    return errors;
}

int check_records(const Player& p, const std::vector<Record>& records) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, " LT PMBUS Module INSYSTEM Update : Checking Records\n");
    int errors = 0;
    for (const Record& r : records) errors += check_record(p, r);
    return errors;
}

}  // namespace isp
