// Register and field reads and writes by name: every refusal is decided before a message goes
// out, and the field's mask and shift are applied here only.
#include "core/log_macros.h"
#include "quelt/regif.h"
#include "regmap/regmap_model.h"
#include "vextrel/errors.h"

namespace {

// Builds a mask of the low `bits` bits, for example 4 gives 0xF. At 64 or more it returns all
// ones, because shifting a 64-bit value by 64 is undefined.
uint64_t bit_mask(unsigned bits) {
    return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
}

// Places the field's bits in their register position: msb 7 and lsb 4 give a width of 4, so 0xF <<
// 4 = 0xF0. This needs msb >= lsb, which the map parser enforces for fields and register entries
// give by their shape (msb = width - 1, lsb = 0).
uint64_t entry_mask(const vextrel_regmap_entry& e) {
    return bit_mask(e.msb - e.lsb + 1u) << e.lsb;
}

// The module's register width, once it is known to be a register interface wide enough.
int32_t interface_width(quelt_module* module, const vextrel_regmap_entry& e, uint32_t* width) {
    // An invalid module passes its own status through. Any other failure means the module is not a
    // register interface and becomes a parameter error for the caller.
    int32_t s = quelt_regif_info_check(module);
    if (s == E_QUELT_MODULE_INVALID) return s;
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("'%s': the module is not a register interface\n", e.name);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    *width = static_cast<uint32_t>((module->info[0] >> 16) & 0xFFFF);
    // The interface width comes from bits 16..31 of info[0]. An entry wider than that could not be
    // carried whole, so it is refused before any traffic.
    if (*width < e.width) {
        VEXTREL_ERROR("'%s' has %d bits, the register interface only %u\n", e.name, e.width,
                      *width);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    return E_VEXTREL_OK;
}

// One register over the interface, in its little-endian byte order.
int32_t read_raw(quelt_module* module, uint32_t width, uint16_t address, uint64_t* value) {
    uint8_t bytes[8] = {0};
    int32_t s = quelt_regif_read(module, address, 1, bytes, width, QUELT_MODULE_ANSWER_TIMEOUT_MS);
    *value = 0;
    // Only width / 8 whole bytes are assembled, the lowest index least significant: bytes {0x34,
    // 0x12} at width 16 give 0x1234. The value is assembled even when the read failed, but the
    // status is still returned.
    for (unsigned i = 0; i < width / 8; ++i) *value |= uint64_t{bytes[i]} << (8 * i);
    return s;
}

// All eight bytes are filled least significant first, so any interface width up to 64 finds its
// bytes in place.
int32_t write_raw(quelt_module* module, uint32_t width, uint16_t address, uint64_t value) {
    uint8_t bytes[8];
    for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return quelt_regif_write(module, address, 1, bytes, width, true,
                             QUELT_MODULE_ANSWER_TIMEOUT_MS);
}

// Logs the refusal with the entry's name and returns the permission status, so callers can `return
// refuse(...)`.
int32_t refuse(const vextrel_regmap_entry& e, const char* what) {
    VEXTREL_ERROR("'%s' is %s\n", e.name, what);
    return E_VEXTREL_PERMISSION_DENIED;
}

}  // namespace

// A null entry gives 0. Otherwise the field's bits are masked and shifted down to bit 0: for msb
// 7, lsb 4 and register value 0xAB, 0xAB & 0xF0 = 0xA0, which shifts to 0xA.
extern "C" uint64_t vextrel_regmap_extract(const vextrel_regmap_entry* entry,
                                           uint64_t register_value) {
    if (entry == nullptr) return 0;
    return (register_value & entry_mask(*entry)) >> entry->lsb;
}

extern "C" int32_t vextrel_regmap_read(const vextrel_regmap* map, quelt_module* module,
                                       const char* name, uint64_t* value) {
    // Only the read checks its output pointer; this happens before the name lookup, so a null
    // value never reaches the map.
    if (value == nullptr) return E_VEXTREL_WRONG_PARAMETER;
    vextrel_regmap_entry e;
    uint32_t width = 0;
    int32_t s = vextrel_regmap_lookup(map, name, &e);
    if (s != E_VEXTREL_OK) return s;
    // A write-only entry is refused before the module is even checked, so no message goes out.
    if (e.access == VEXTREL_REGMAP_WO) return refuse(e, "write-only");
    if ((s = interface_width(module, e, &width)) != E_VEXTREL_OK) return s;
    uint64_t raw = 0;
    // A failed read returns the interface's own status unchanged, not a library status.
    if ((s = read_raw(module, width, e.address, &raw)) != E_QUELT_OK) return s;
    *value = vextrel_regmap_extract(&e, raw);
    return E_VEXTREL_OK;
}

extern "C" int32_t vextrel_regmap_write(const vextrel_regmap* map, quelt_module* module,
                                        const char* name, uint64_t value) {
    vextrel_regmap_entry e;
    uint32_t width = 0;
    int32_t s = vextrel_regmap_lookup(map, name, &e);
    if (s != E_VEXTREL_OK) return s;
    if (e.access == VEXTREL_REGMAP_RO) return refuse(e, "read-only");
    // The entry covers the whole register when it runs from bit width-1 down to 0, as every
    // register entry does.
    const bool whole = e.msb == e.width - 1 && e.lsb == 0;
    // A partial write needs the register's other bits, which would have to be read first, and a
    // write-only register cannot be read.
    if (e.access == VEXTREL_REGMAP_WO && !whole)
        return refuse(e, "a field of a write-only register, whose other bits cannot be kept");
    // The value must fit the field: a 4-bit field accepts 0..0xF, and 0x10 is refused with a
    // parameter error.
    if (value > bit_mask(e.msb - e.lsb + 1u)) {
        VEXTREL_ERROR("0x%llx does not fit the %d bits of '%s'\n",
                      static_cast<unsigned long long>(value), e.msb - e.lsb + 1, e.name);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if ((s = interface_width(module, e, &width)) != E_VEXTREL_OK) return s;
    uint64_t raw = 0;
    // Only a partial field reads first. For a whole register `raw` stays 0, and the mask then
    // covers every bit anyway.
    if (!whole && (s = read_raw(module, width, e.address, &raw)) != E_QUELT_OK) return s;
    // Read-modify-write: with raw 0x12AB, msb 7, lsb 4 and value 0x5, raw & ~0xF0 = 0x120B, and
    // ORing in 0x50 gives 0x125B.
    raw = (raw & ~entry_mask(e)) | (value << e.lsb);
    return write_raw(module, width, e.address, raw);
}
