// Writing a message from pieces straight into the write buffer, for clients that would otherwise
// assemble it in a buffer of their own.
#ifndef QUELT_CORE_WRITE_INTERNAL_H
#define QUELT_CORE_WRITE_INTERNAL_H

#include <cstddef>

#include "quelt/domain.h"

namespace quelt {
// A run of payload bytes; null `bytes` stands for `size` zero bytes.
struct Piece {
    const void* bytes;
    size_t size;
};

// Enqueues the routed header and the pieces as one payload, the last word padded with zero
// bytes; the header's length must count the padded words. Commits when `commit` is set, else
// leaves the words for a later commit (a batch). The caller holds the write lock.
quelt_status write_pieces(quelt_domain* d, const quelt_addr_t* addr, quelt_msg header,
                          const Piece* pieces, size_t count, bool commit);
// One whole message from pieces, under the write lock, committed (quelt_write without a buffer
// of the caller's).
quelt_status write_message(quelt_domain* d, const quelt_addr_t* addr, quelt_msg header,
                           const Piece* pieces, size_t count);
}  // namespace quelt

#endif
