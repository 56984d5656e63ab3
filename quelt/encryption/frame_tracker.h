/* Message framing of one direction of an encrypted link, kept across backend calls.
 *
 * A backend call may end inside a message (a commit made to free room in the write buffer, a
 * receive-thread read of the rest of a message) or carry several messages (a PCIe burst), so
 * which words an encryption module en- or deciphers is decided word by word from the framing, not
 * from the start of each call:
 *   - a message starts with a word that passes the header check; its length counts every later
 *     word of the message (the outermost routing header covers the whole routed message);
 *   - only its leading routing headers are walked, at most QUELT_ADDR_MAX_LEVELS of them, so a
 *     payload word that happens to look like a routing header never moves the address;
 *   - the first listed module whose address the walk reaches (the root before any header) is
 *     responsible. The word right behind its routing header is the first word the module sees and
 *     stays clear; every later word of the message is ciphered, unless that first word is an
 *     encryption-management header (command 0x07): the modules' own management traffic travels
 *     in clear both ways, so a module configured by an earlier session can still be reset.
 * Words between messages that are no header stay clear and start nothing (the receive thread
 * drops them the same way).
 *
 * A zero-filled tracker is a valid one, between messages. Not thread-safe: one tracker per
 * direction, used by the one thread that owns that direction. */
#ifndef QUELT_ENCRYPTION_FRAME_TRACKER_H
#define QUELT_ENCRYPTION_FRAME_TRACKER_H

#include <algorithm>
#include <cstdint>

#include "quelt/msg.h"

namespace quelt::encryption {

struct FrameTracker {
    enum Phase : uint8_t { clear = 0, walk, check, crypt };

    uint32_t left;  // words of the current message still to come; 0 between messages
    Phase phase;    // what the next word of the message is
    int8_t module;  // index of the responsible module, -1 for none
    quelt_addr_t addr[QUELT_ADDR_SIZE];  // address walked so far

    /* Walks `n` words. `find(addr)` gives the index of the listed module at that address or -1;
     * `run(module, begin, end)` is called for each stretch of words [begin, end) to cipher. */
    template <class Find, class Run>
    void scan(const quelt_msg* w, uint32_t n, Find find, Run run) {
        uint32_t i = 0;
        while (i < n) {
            if (left == 0) {
                if (!quelt_header_is_valid(w[i])) {
                    ++i;
                    continue;
                }
                start(w[i], find);
            }
            if (phase == crypt || phase == clear) {
                const uint32_t k = std::min(n - i, left);
                if (phase == crypt) run(module, i, i + k);
                i += k;
                left -= k;
                continue;
            }
            step(w[i++], find);
            --left;
        }
    }

    /* Keeps the module index right when list entry `index` goes away. */
    void forget_module(int index) {
        if (module == index) {
            module = -1;
            if (phase != clear) phase = clear;
        } else if (module > index) {
            --module;
        }
    }

  private:
    template <class Find>
    void start(quelt_msg header, Find find) {
        left = quelt_header_get_length(&header) + 1u;
        addr[0] = 0;
        module = static_cast<int8_t>(find(addr));
        phase = module >= 0 ? check : walk;
    }

    template <class Find>
    void step(quelt_msg word, Find find) {
        const bool is_header = quelt_header_is_valid(word);
        const uint8_t cmd = quelt_header_get_cmd(&word);
        if (phase == check) {
            phase = is_header && cmd == QUELT_CMD_ENCRYPTION ? clear : crypt;
            return;
        }
        if (!is_header || cmd != QUELT_CMD_ROUTE || addr[0] >= QUELT_ADDR_MAX_LEVELS) {
            phase = clear;
            return;
        }
        addr[++addr[0]] = quelt_header_get_param(&word);
        module = static_cast<int8_t>(find(addr));
        if (module >= 0) phase = check;
    }
};

}  // namespace quelt::encryption

#endif
