// The system scan: topology of every motherboard, V2 switch, board list, motherboard variants.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boardio/scan_topology.h"
#include "core/log_macros.h"
#include "mgmt/mgmt_exchange.h"
#include "motherboard/ctrlfpga_locked.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/idprom.h"
#include "vextrel/mgmt.h"
#include "vextrel/scan.h"

namespace {

// Each buffer holds 64 KiB, header included. request_topology hands this capacity to the exchange
// through t.size.
constexpr uint32_t kTopologyBytes = 64 * 1024;

// One motherboard's device list, as the controller answered it.
struct Topology {
    // payload() skips the mailbox header at the start of this buffer.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kTopologyBytes);
    // These are offsets from payload(), filled by scan::parse_topology; entry(i) turns one into a
    // pointer to its length byte.
    std::vector<uint32_t> entries;
    uint32_t size = 0;
    const uint8_t* payload() const { return buffer.data() + VEXTREL_MBOX_HEADER_BYTES; }
    const uint8_t* entry(size_t i) const { return payload() + entries[i]; }
};

// n is the 0-based motherboard index, and messages name it 1-based: n 0 becomes motherboard_1. A
// zero header length counts as an error even after a successful exchange. A payload that
// parse_topology rejects becomes E_VEXTREL_ARM_MBOX_ERROR.
int32_t request_topology(vextrel_motherboard* mb, int n, Topology& t) {
    char board[32];
    std::snprintf(board, sizeof board, "motherboard_%d", n + 1);
    const mgmt::ExchangeLog log{
        "mbox_send() failed while scanning the system structure of %s: %s\n",
        "mbox_expect_response() failed while scanning the system structure of %s: %s\n", board};
    // t.size goes in as the buffer capacity and is passed to the exchange by pointer.
    t.size = kTopologyBytes;
    int32_t rc = mgmt::exchange(mb, MBOX_MSGTYPE_SCAN, nullptr, 0, t.buffer.data(), &t.size, log);
    if (rc != E_VEXTREL_OK) return rc;
    vextrel_mbox_header header;
    mbox_header_decode(t.buffer.data(), &header);
    if (header.mbox_len == 0) {
        VEXTREL_ERROR("mbox responded with length 0\n");
        return E_VEXTREL_ARM_MBOX_ERROR;
    }
    return scan::parse_topology(t.payload(), t.size, t.entries) ? E_VEXTREL_OK
                                                                : E_VEXTREL_ARM_MBOX_ERROR;
}

// Stops at the first V2 marker found, so later motherboards are not asked for their topology. Any
// failed request ends detection with that request's code.
int32_t detect_v2(vextrel_handle* system, bool* present) {
    *present = false;
    for (int n = 0; n < system->mb_count && !*present; ++n) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM, "  processing motherboard %d\n", n + 1);
        Topology t;
        int32_t rc = request_topology(&system->mb[n], n, t);
        if (rc != E_VEXTREL_OK) return rc;
        for (size_t i = 0; i < t.entries.size() && !*present; ++i) {
            *present = scan::is_v2_marker(t.entry(i));
        }
    }
    return E_VEXTREL_OK;
}

// V2 scanning needs firmware of 2020 or later. A revision text that is missing or does not parse
// cannot show that: the scan then ends without a board list (*unknown), and says why.
int32_t check_v2_firmware(const vextrel_motherboard& mb, int n, bool* unknown) {
    int year = 0;
    char letter = 0;
    // sscanf must fill both fields. "2021a" therefore gives year 2021, while a bare "2021" or text
    // without a leading number counts as unparsable.
    if (!mb.arm_fw_rev || std::sscanf(mb.arm_fw_rev, "%d%c", &year, &letter) != 2) {
        VEXTREL_WARNING(
            "V2 connectors detected in the system, but the firmware revision of motherboard_%d "
            "is %s ('%s'): the system scan ends with an empty board list.\n",
            n + 1, mb.arm_fw_rev ? "not a year and a letter" : "missing",
            mb.arm_fw_rev ? mb.arm_fw_rev : "");
        *unknown = true;
        // This is not an error code. The caller sees *unknown and ends the scan with E_VEXTREL_OK.
        return E_VEXTREL_OK;
    }
    if (year < VEXTREL_V2_MIN_FIRMWARE_YEAR) {
        VEXTREL_ERROR(
            "V2 connectors detected in the system, but the firmware of motherboard_%d is too "
            "old.\n",
            n + 1);
        VEXTREL_ERROR(
            "Please update the motherboard firmware first as described at DN512. If you plan to "
            "use\n");
        VEXTREL_ERROR(
            "vextrel_update, please remove all FPGA modules and extension boards having V2 "
            "connectors,\n");
        VEXTREL_ERROR("before executing vextrel_update.\n");
        return E_VEXTREL_INVALID_VERSION;
    }
    return E_VEXTREL_OK;
}

// Motherboards are checked and switched in order. Old firmware, an unparsable revision or a failed
// switch stops before the later boards. An unknown revision returns E_VEXTREL_OK with
// *unknown_firmware set, and the caller tests for that.
int32_t switch_to_v2(vextrel_handle* system, bool* unknown_firmware) {
    for (int n = 0; n < system->mb_count; ++n) {
        vextrel_motherboard* mb = &system->mb[n];
        int32_t rc = check_v2_firmware(*mb, n, unknown_firmware);
        if (rc != E_VEXTREL_OK || *unknown_firmware) return rc;
        rc = mgmt::exchange(mb, MBOX_MSGTYPE_SCAN_V2, nullptr, 0, nullptr, nullptr,
                            mgmt::named_log("MBOX_MSGTYPE_SCAN_V2"));
        if (rc != E_VEXTREL_OK) return rc;
    }
    return E_VEXTREL_OK;
}

// The hex dump is built only when the IDPROM debug bit is set. Each entry is printed with its
// length byte, so 02 03 50 prints as "02 03 50 ".
void debug_topology(const Topology& t) {
    if (!(vextrel_get_debug_mask() & VEXTREL_DEBUG_IDPROM)) return;
    vextrel_mbox_header header;
    mbox_header_decode(t.buffer.data(), &header);
    VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM, "    got %u bytes topology\n", header.mbox_len);
    VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM, "    got %u i2c devices (hier. i2c device addresses):\n",
                  static_cast<unsigned>(t.entries.size()));
    for (size_t i = 0; i < t.entries.size(); ++i) {
        std::string text;
        char hex[4];
        for (int b = 0; b <= t.entry(i)[0]; ++b) {
            std::snprintf(hex, sizeof hex, "%02x ", t.entry(i)[b]);
            text += hex;
        }
        VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM, "      %s\n", text.c_str());
    }
}

// Appends one PROM to the board list.
int32_t add_board(vextrel_handle* system, int n, const uint8_t* entry) {
    const int32_t count = system->board_count;
    auto* boards = static_cast<vextrel_prompath*>(
        std::realloc(system->boards, (count + 1) * sizeof(vextrel_prompath)));
    // Each grown array is stored back as soon as realloc succeeds, so the handle never keeps a
    // pointer realloc has released, even when a later allocation fails. board_count grows only at
    // the end, after the conversion succeeded.
    if (boards) system->boards = boards;
    auto* addrs =
        static_cast<char**>(std::realloc(system->board_idprom, (count + 1) * sizeof(char*)));
    if (addrs) system->board_idprom = addrs;
    // The copy holds the length byte plus the n address bytes, entry[0] + 1 bytes in all.
    char* copy = static_cast<char*>(std::malloc(entry[0] + 1u));
    if (!boards || !addrs || !copy) {
        std::free(copy);
        VEXTREL_CRITICAL("Out of memory\n");
        return E_VEXTREL_OUT_OF_MEMORY;
    }
    std::memcpy(copy, entry, entry[0] + 1u);
    // If the conversion fails, the arrays are one slot larger but board_count is unchanged, so
    // that slot stays unused.
    int32_t rc = get_prom_path_from_hierarchical_address(n, entry, &boards[count]);
    if (rc != E_VEXTREL_OK) {
        std::free(copy);
        VEXTREL_ERROR("Error converting i2c address into prompath: %s\n", vextrel_error_name(rc));
        return rc;
    }
    addrs[count] = copy;
    system->board_count = count + 1;
    const vextrel_prompath& p = boards[count];
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                  "IDPROM detected at prompath: <%s> mb: %2d con: 0x%08x level: %d\n",
                  vextrel_prompath_to_text(system, &p), p.mb, p.con, p.level);
    return E_VEXTREL_OK;
}

// The topology is requested again here. These requests come after any switch_to_v2 call.
int32_t collect_proms(vextrel_handle* system) {
    for (int n = 0; n < system->mb_count; ++n) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM, "  processing motherboard %d\n", n + 1);
        Topology t;
        int32_t rc = request_topology(&system->mb[n], n, t);
        if (rc != E_VEXTREL_OK) return rc;
        debug_topology(t);
        VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM, "    filter i2c device list to identify all IDPROMs\n");
        for (size_t i = 0; i < t.entries.size(); ++i) {
            // Only entries accepted by scan::is_prom become boards, kept in topology order within
            // each motherboard.
            if (!scan::is_prom(t.entry(i))) continue;
            rc = add_board(system, n, t.entry(i));
            if (rc != E_VEXTREL_OK) return rc;
        }
    }
    return E_VEXTREL_OK;
}

void fall_back(vextrel_motherboard* mb) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                  "  -> fallback: determine MB type based on hardware revision 0x%02x\n",
                  mb->hw_rev);
    mb->type = vextrel_mb_variant_from_hw_rev(mb->hw_rev);
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  -> mb_variant = %d\n", mb->type);
}

// Sets the variant of motherboard n from its PROM's name, or from its hardware revision when the
// PROM cannot be used (*fell_back; *crc_failed when its CRC was bad).
int32_t classify(vextrel_handle* system, int n, bool* fell_back, bool* crc_failed) {
    vextrel_motherboard* mb = &system->mb[n];
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, ".hardware_rev[%d] = %d\n", n, mb->hw_rev);
    // A hardware revision of 0, or a controller revision below the minimum, skips the PROM read
    // altogether.
    if (mb->hw_rev == 0 || mb->ctrl_rev < VEXTREL_MB_PROM_MIN_CTRL_REV) {
        fall_back(mb);
        *fell_back = true;
        return E_VEXTREL_OK;
    }
    vextrel_prompath path{n, 32, 0};
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "Reading IDPROM contents of IDPROM at address %s\n",
                  vextrel_prompath_to_text(system, &path));
    idprom prom;
    // Zeroed so that fields the read does not fill hold zeros rather than stack contents.
    std::memset(&prom, 0, sizeof prom);
    int32_t rc = vextrel_read_idprom(system, &path, &prom);
    if (rc != E_VEXTREL_OK) {
        VEXTREL_ERROR("Error reading motherboard IDPROM on motherboard_%d: %s\n", n + 1,
                      vextrel_error_name(rc));
        // Only a wrong version or an invalid CRC falls back to the hardware revision. Any other
        // read error aborts classification with its code.
        if (rc != E_VEXTREL_IDPROM_WRONG_VERSION && rc != E_VEXTREL_IDPROM_CRC_INVALID) return rc;
        *crc_failed = rc == E_VEXTREL_IDPROM_CRC_INVALID;
        fall_back(mb);
        *fell_back = true;
        return E_VEXTREL_OK;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  -> motherboard name is '%s'\n", prom.name);
    // The exact -R3 names are matched before the prefix checks, and a name matching nothing yields
    // VEXTREL_MB_SLT4.
    mb->type = vextrel_mb_variant_from_prom_name(prom.name);
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  -> mb_variant = %d\n", mb->type);
    return E_VEXTREL_OK;
}

// Motherboards in order until the first that falls back: the ones after it keep the variant the
// open gave them, and a bad CRC of the one that stopped the classification goes to the caller.
int32_t classify_motherboards(vextrel_handle* system) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "Reading all IDPROMs of MB %d..%d\n", 0,
                  system->mb_count - 1);
    for (int n = 0; n < system->mb_count; ++n) {
        bool fell_back = false, crc_failed = false;
        int32_t rc = classify(system, n, &fell_back, &crc_failed);
        if (rc != E_VEXTREL_OK) return rc;
        if (fell_back) return crc_failed ? E_VEXTREL_IDPROM_CRC_INVALID : E_VEXTREL_OK;
    }
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

// The old board list is freed before anything else. A failed scan therefore leaves the list empty,
// or holding only the boards added before the failure.
int32_t __xr_vextrel_system_scan(vextrel_handle* system) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM, "Scanning system for all IDPROMs...\n");
    if (system->boards || system->board_idprom) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM,
                      "  existing prompath list exists -> removing this list\n");
    }
    vextrel_board_list_free(system);
    VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM, "  scanning %d motherboards\n", system->mb_count);
    bool v2 = false, unknown_firmware = false;
    int32_t rc = detect_v2(system, &v2);
    // Switching is attempted only when a marker was found. An unknown firmware revision ends the
    // scan here with E_VEXTREL_OK and an empty board list.
    if (rc == E_VEXTREL_OK && v2) rc = switch_to_v2(system, &unknown_firmware);
    if (rc != E_VEXTREL_OK || unknown_firmware) return rc;
    rc = collect_proms(system);
    // Classification runs only after the PROMs of every motherboard were collected without error.
    if (rc == E_VEXTREL_OK) rc = classify_motherboards(system);
    return rc;
}

int32_t xr_vextrel_system_scan(vextrel_handle* system) {
    return ctrlfpga::locked(system, [&] { return __xr_vextrel_system_scan(system); });
}

}  // extern "C"
