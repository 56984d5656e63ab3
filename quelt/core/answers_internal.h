// Operations on the answer router's records, shared by its receive side and its readers. All
// of them run with the router's lock held.
#ifndef QUELT_CORE_ANSWERS_INTERNAL_H
#define QUELT_CORE_ANSWERS_INTERNAL_H

#include "core/answers.h"

namespace quelt::answers {
Slot* find_slot(Router* r, const quelt_addr_t* addr);
// The slot of `addr`, made on its first use; null when out of memory.
Slot* slot_for(Router* r, const quelt_addr_t* addr);
// Takes the oldest held answer of the slot off its queue; null when none is held.
Entry* pop(Router* r, Slot* s);
void unlink_entry(Slot* s, Entry* e);
// Returns an entry that is in no queue any more to the spares (or frees it).
void release(Router* r, Entry* e);
// Drops the held answers of the slot that nobody announced.
void drop_unclaimed(Router* r, Slot* s);
// Gives up `count` announced answers of the slot (see quelt::forget_answers).
void forget(Router* r, Slot* s, uint32_t count);
// The debug line of a dropped answer.
void drop_line(const Entry* e, const char* why);
}  // namespace quelt::answers

#endif
