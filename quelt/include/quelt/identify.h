/* Identification of the module tree, module handles, info providers and the module table. */
#ifndef QUELT_IDENTIFY_H
#define QUELT_IDENTIFY_H

#include <stdbool.h>

#include "quelt/types.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Module types reported in identify answers. */
enum {
    QUELT_MODULE_ROUTER = 0,
    QUELT_MODULE_REGIF = 1,
    QUELT_MODULE_SELECTMAPIF = 3,
    QUELT_MODULE_MBOX = 4,
    QUELT_MODULE_DEVZERO = 5,
    QUELT_MODULE_AXI_MASTER = 6,
    QUELT_MODULE_UPSTREAMIF = 7,
    QUELT_MODULE_AHB_MASTER = 9,
    QUELT_MODULE_JTAG = 10,
    QUELT_MODULE_LOCK = 11,
    QUELT_MODULE_FPGA_CONF_IF = 12,
    QUELT_MODULE_ENCRYPTION = 16,
    /* Answered in place of a module when the connection at that address is faulty. */
    QUELT_MODULE_FAULTY_CONNECTION = 0xD15C0
};

/* Most words of an identify answer that the scan reads (header included). */
#define QUELT_IDENTIFY_MAX_WORDS 32u
/* Most distinct modules a domain records, and most info providers it registers. */
#define QUELT_MODULE_LIST_SIZE 65536u
#define QUELT_INFO_PROVIDER_LIST_SIZE 1024u
/* Size of the text buffer handed to an info provider. */
#define QUELT_INFO_TEXT_SIZE 10240u
/* Bound, in milliseconds, on the wait for a module's answer where a call has no time-out of its
 * own (scan, mailbox, lock, fixed-width register wrappers): a dead module must not hang the host
 * while it holds the system lock. Live modules answer in well under a millisecond. */
#define QUELT_MODULE_ANSWER_TIMEOUT_MS 10000u

struct quelt_module;

/* Hooks the register-interface client calls around each access. An application installs one by
 * setting the `observer` field of a handle; every (re-)identification clears the field. */
typedef void (*quelt_regif_hook)(struct quelt_module* module, uint16_t addr, uint16_t reg_range,
                                 void* data, uint32_t width, uint32_t timeout_ms, void* user);
typedef struct quelt_module_observer {
    quelt_regif_hook read_hook;
    void* read_user;
    quelt_regif_hook write_hook;
    void* write_user;
} quelt_module_observer;

/* One record per distinct module ever found in a domain: the module handle. Records are owned by
 * the domain, never move and live until it closes; `valid` says whether the latest scan found
 * the module. Callers read the fields; only the identification writes them (except `observer`). */
typedef struct quelt_module {
    uint8_t valid;
    quelt_domain* domain;
    quelt_addr_t* address; /* n + 1 bytes */
    uint32_t id;
    uint32_t type;
    uint64_t* info; /* identify information, info_len words */
    uint32_t info_len;
    quelt_module_observer* observer;
} quelt_module;

/* Rescans the whole tree from the root. Caller's thread; no other thread may use handles or
 * lists of the domain meanwhile. Each identify answer is awaited at most
 * QUELT_MODULE_ANSWER_TIMEOUT_MS. The first failure stops the scan (E_QUELT_IDENTIFY_FAILED or
 * the failing status) and the identified list keeps what was found up to then. */
quelt_status quelt_identify_scan(quelt_domain* domain);
/* Identifies the module at `address` (a QUELT_ADDR_SIZE record, extended and restored in place)
 * and, for a router, everything below it, depth first. `timeout_ms` bounds each answer (0: no
 * limit) and is passed down to the subtrees. */
quelt_status quelt_identify_scan_subtree(quelt_domain* domain, quelt_addr_t* address,
                                         uint32_t timeout_ms);
/* Enters one identify answer (`response`: header and payload, at most QUELT_IDENTIFY_MAX_WORDS
 * words are read; a longer announced payload is clamped to them) for the module at `address`.
 * Reuses the record of the same address, type and id; appends the record to the identified list.
 * A faulty-connection answer is warned about and not recorded. */
quelt_status quelt_identify_module_register(quelt_domain* domain, const quelt_addr_t* address,
                                            const quelt_msg* response);

/* Handles of the identified modules of `type`, in scan order, in a new array the caller frees
 * with free() (also when the count is 0). */
quelt_status quelt_identify_by_type(quelt_domain* domain, uint32_t type, quelt_module*** modules,
                                    uint32_t* count);
/* First identified module at `address`, or a null handle; always E_QUELT_OK. */
quelt_status quelt_identify_by_address(quelt_domain* domain, const quelt_addr_t* address,
                                       quelt_module** module);
/* Number of identified modules and the i-th of them in scan order (null beyond the count). */
uint32_t quelt_identify_count(quelt_domain* domain);
quelt_module* quelt_identify_get(quelt_domain* domain, uint32_t index);
/* Non-null, a record handed out by the identification of a domain that is still open, and found
 * by that domain's latest scan. A handle kept past the close of its domain is recognised as
 * stale without its memory being read; the record's memory is reused only after 4,096 further
 * records have been retired since (so a handle kept longer than that may alias a newer module).
 * Any thread; the close of the handle's domain must not run at the same time. */
bool quelt_module_is_valid(const quelt_module* module);

/* Writes one line of text (no newline) describing the module into `text`
 * (QUELT_INFO_TEXT_SIZE bytes); a null `text` gives E_QUELT_WRONG_PARAMETER. */
typedef quelt_status (*quelt_info_provider)(quelt_module* module, char* text);
/* Adds a provider for `type`; the first registration of a type wins. E_QUELT_IDENTIFY_FAILED
 * when QUELT_INFO_PROVIDER_LIST_SIZE providers are registered already. */
quelt_status quelt_info_provider_register(quelt_domain* domain, uint32_t type,
                                          quelt_info_provider provider);
/* Prints the table of identified modules through the message handler at level INFO. */
quelt_status quelt_identify_print(quelt_domain* domain);

/* Built-in providers, registered by the domain open. */
quelt_status quelt_router_info(quelt_module* module, char* text);
quelt_status quelt_regif_info(quelt_module* module, char* text);
quelt_status quelt_selectmapif_info(quelt_module* module, char* text);
quelt_status quelt_mbox_info(quelt_module* module, char* text);
quelt_status quelt_devzero_info(quelt_module* module, char* text);
quelt_status quelt_axi_master_info(quelt_module* module, char* text);
quelt_status quelt_upstreamif_info(quelt_module* module, char* text);
quelt_status quelt_ahb_master_info(quelt_module* module, char* text);
quelt_status quelt_jtag_info(quelt_module* module, char* text);
quelt_status quelt_lock_info(quelt_module* module, char* text);
quelt_status quelt_fpga_conf_if_info(quelt_module* module, char* text);

/* Type and identify-information checks: E_QUELT_MODULE_INVALID for an invalid handle,
 * E_QUELT_IDENTIFY_FAILED for another type or an unexpected info length. */
quelt_status quelt_router_info_check(const quelt_module* module);
quelt_status quelt_regif_info_check(const quelt_module* module);
quelt_status quelt_mbox_info_check(const quelt_module* module);
quelt_status quelt_devzero_info_check(const quelt_module* module);
quelt_status quelt_jtag_info_check(const quelt_module* module);
quelt_status quelt_lock_info_check(const quelt_module* module);
/* Presence bit of router port `port` (0..255). */
quelt_status quelt_router_info_module_presence(const quelt_module* module, uint32_t port,
                                               bool* present);

/* Sets the JTAG routing of a JTAG module (command 0x11); no answer is awaited. */
quelt_status quelt_jtag_configure_routing(quelt_module* module, uint8_t mode, uint32_t routing,
                                          uint8_t flag);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
