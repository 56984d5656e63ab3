/* Named registers: an address map of a user design, read from a file the user writes, and the
 * register reads and writes by name through the design's register interface.
 *
 * The map file is a libconfig file (docs/regmap.md describes it in full):
 *
 *   ctrl = { address = 0x20; access = "rw"; description = "Control";
 *            fields = { enable = { bits = [0, 0]; }; mode = { bits = [7, 4]; }; }; };
 *   dma  = { base = 0x100; ch0 = { address = 0; }; include = "channel.regs"; };
 *
 * A group with an "address" is a register; a group with a "base" is a block whose members are
 * named "block.member". "include" names a further map (relative paths from the including file)
 * whose contents join the block it appears in. Registers are `width` bits wide (1 ... 64,
 * default 32), each at one address of the register interface (0 ... 0xFFFF, base included).
 * Field bits are [msb, lsb] within the register.
 *
 * A map is read once and never changes afterwards: any number of threads may look names up
 * and read or write through one map at the same time. A module is used as the register
 * interface client uses it: callers serialise the use of one module. A field write is a read
 * followed by a write; nothing keeps another host from writing the register in between. */
#ifndef VEXTREL_REGMAP_H
#define VEXTREL_REGMAP_H

#include <stdint.h>

#include "quelt/identify.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

typedef struct vextrel_regmap vextrel_regmap;

enum {
    VEXTREL_REGMAP_RW = 0, /* "rw" */
    VEXTREL_REGMAP_RO = 1, /* "ro": writes refused */
    VEXTREL_REGMAP_WO = 2  /* "wo": reads (and so field writes) refused */
};

/* One register or one field of a map. The texts belong to the map and live until it closes. */
typedef struct vextrel_regmap_entry {
    const char* name;        /* full dotted name, e.g. "dma.ch0.ctrl.enable" */
    const char* reg_name;    /* the register's name (the name itself for a register) */
    const char* description; /* "" when the map gives none */
    uint16_t address;        /* of the register, base offsets included */
    uint8_t width;           /* of the register, in bits */
    uint8_t access;          /* VEXTREL_REGMAP_RW, _RO or _WO, the register's */
    uint8_t msb, lsb;        /* bits of the field; width - 1 and 0 for a register */
    uint8_t is_field;        /* 1 for a field, 0 for a register */
} vextrel_regmap_entry;

/* Reads the map file `path` and the maps it includes into a new map in *map, which the caller
 * closes with vextrel_regmap_close. Any thread. Each fault is told through the message handler
 * as "FILE:LINE: text" and the first one ends the open with *map null:
 * E_VEXTREL_FILE_MISSING (a map or an included map that cannot be read),
 * E_QUELT_CONFIG_READ_FAILED (a syntax error), E_VEXTREL_CONFIG_MISSING_ENTRY (a register
 * without address, a field without bits), E_VEXTREL_CONFIG_WRONG_ENTRY (a value of the wrong
 * type or out of range, an unknown access, a field outside its register, an include cycle or
 * includes nested deeper than 16), E_VEXTREL_CONFIG_INCONSISTENT_ENTRY (a name given twice,
 * overlapping fields of one register, two registers at one address), E_VEXTREL_OUT_OF_MEMORY.
 * Null arguments give E_VEXTREL_WRONG_PARAMETER. */
int32_t vextrel_regmap_open(const char* path, vextrel_regmap** map);

/* Frees the map and sets *map to null; no other call may be using it. E_VEXTREL_MISSING_HANDLE
 * for a null map. */
int32_t vextrel_regmap_close(vextrel_regmap** map);

/* The register or field called `name` into *entry. E_VEXTREL_WRONG_PARAMETER for an unknown
 * name (told through the message handler) or a null argument. Any thread. */
int32_t vextrel_regmap_lookup(const vextrel_regmap* map, const char* name,
                              vextrel_regmap_entry* entry);

/* Every register and field, for tools that list a whole map: entries 0 ... count - 1 hold the
 * registers in address order, each followed by its fields from the most significant down.
 * vextrel_regmap_entry_at gives E_VEXTREL_WRONG_PARAMETER beyond the count. Any thread. */
uint32_t vextrel_regmap_entry_count(const vextrel_regmap* map);
int32_t vextrel_regmap_entry_at(const vextrel_regmap* map, uint32_t index,
                                vextrel_regmap_entry* entry);

/* The value of `entry` within its register's value: the field's bits shifted down, or the
 * register's value cut to its width. For tools that read a register once and show its fields. */
uint64_t vextrel_regmap_extract(const vextrel_regmap_entry* entry, uint64_t register_value);

/* Reads the register or field `name` through the register interface `module` into *value (the
 * field's bits shifted down to bit 0). Refused before anything is sent: an unknown name or a
 * null argument (E_VEXTREL_WRONG_PARAMETER), a write-only register
 * (E_VEXTREL_PERMISSION_DENIED), a module that is not a register interface or whose registers
 * are narrower than the register (E_VEXTREL_WRONG_PARAMETER, E_QUELT_MODULE_INVALID for a
 * stale handle). Otherwise the register interface's status; each answer is awaited at most
 * QUELT_MODULE_ANSWER_TIMEOUT_MS. Caller's thread, see above for the module. */
int32_t vextrel_regmap_read(const vextrel_regmap* map, quelt_module* module, const char* name,
                            uint64_t* value);

/* Writes `value` to the register or field `name`; a field is read, changed in its bits only and
 * written back (acknowledged). Refused before anything is sent, besides the refusals of
 * vextrel_regmap_read: a value wider than the register or field (E_VEXTREL_WRONG_PARAMETER), a
 * read-only register, and a field of a write-only register, whose other bits cannot be kept
 * (E_VEXTREL_PERMISSION_DENIED). */
int32_t vextrel_regmap_write(const vextrel_regmap* map, quelt_module* module, const char* name,
                             uint64_t value);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
