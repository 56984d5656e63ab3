// The process-wide trace file of every message sent and received.
#ifndef QUELT_CORE_TRACE_H
#define QUELT_CORE_TRACE_H

#include "quelt/types.h"

namespace quelt::trace {
// Opens (truncating) the trace file; E_QUELT_WRONG_PARAMETER when it cannot be created.
quelt_status open(const char* filename);
void close();
// Each call writes one group of lines and flushes, under the trace mutex; no-ops while closed.
void tx_header(const quelt_addr_t* addr, quelt_msg header);
// Encryption-module messages carry init_key and the enciphered communication key: their payload
// never reaches the trace. The writer keeps this per domain, from a header to its payload runs.
bool withholds_payload(quelt_msg header);
void words(const quelt_msg* words, uint32_t count, bool withhold);
void commit(uint32_t count);
enum class Rx { upstream, read };
void rx_message(Rx kind, const quelt_addr_t* addr, const quelt_msg* msg, uint32_t msg_words);
}  // namespace quelt::trace

#endif
