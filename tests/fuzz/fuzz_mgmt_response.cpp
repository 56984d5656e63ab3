// Management-packet responses: reading, checking and joining the parts of a multi-part answer
// agrees with a plain model of the protocol, whatever the controller sends: the same status for
// every refusal, and the same joined bytes and size for every answer taken. The input holds the
// call's parameters and then the packets the mailbox hands out, each a word count and its words.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quelt/mbox.h"
#include "quelt/status.h"
#include "vextrel/errors.h"
#include "vextrel/handle.h"
#include "vextrel/log.h"
#include "vextrel/mgmt.h"

namespace {
constexpr uint32_t kCallerBytes[] = {0, 64, 1032, 2048, 9000};  // 0: no buffer
constexpr size_t kLocalBytes = VEXTREL_MBOX_LOCAL_WORDS * 8;
constexpr size_t kCallerMinBytes = 1032;
constexpr size_t kHead = VEXTREL_MBOX_HEADER_BYTES;

struct Packets {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    // The next packet: false when the input has no more; `words` 0 is an empty read.
    bool next(const uint8_t** bytes, uint32_t* words) {
        if (pos >= size) return false;
        *words = std::min<uint32_t>(data[pos], static_cast<uint32_t>((size - pos - 1) / 8));
        *bytes = data + pos + 1;
        pos += 1 + *words * 8u;
        return true;
    }
};
Packets g_mailbox;
}  // namespace

// The mailbox of the management controller, as the housekeeping channel reads it.
extern "C" quelt_status quelt_mbox_read(quelt_module*, uint32_t* count, uint64_t* data) {
    const uint8_t* bytes = nullptr;
    uint32_t words = 0;
    if (!g_mailbox.next(&bytes, &words)) return E_QUELT_TIMEOUT;
    const uint32_t copied = std::min(*count, words);
    std::memcpy(data, bytes, copied * 8u);
    *count = copied;
    return copied < words ? E_QUELT_MBOX_BUFFER_TO_SMALL : E_QUELT_OK;
}

namespace {
int quiet(int, const char*, ...) {
    return 0;
}

struct Outcome {
    int32_t status = E_VEXTREL_OK;
    std::vector<uint8_t> joined;  // the first header, then every part's payload
};

int32_t refusal(const uint8_t* p, uint32_t words, uint16_t expected) {
    vextrel_mbox_header h;
    mbox_header_decode(p, &h);
    if (h.status & MBOX_STATUS_ERROR) {
        const size_t room = std::min<size_t>(h.mbox_len, words * 8u - kHead);
        const char* text = reinterpret_cast<const char*>(p + kHead);
        const size_t n = std::find(text, text + room, '\0') - text;
        const size_t marker = std::strlen(VEXTREL_MBOX_NO_DEVICE_TEXT);
        const bool no_device =
            n == marker && std::memcmp(text, VEXTREL_MBOX_NO_DEVICE_TEXT, n) == 0;
        return no_device ? E_VEXTREL_I2C_NO_DEVICE : E_VEXTREL_ARM_MBOX_ERROR;
    }
    const bool bad =
        h.msgtype != expected || !(h.status & MBOX_STATUS_ACK) || kHead + h.mbox_len > words * 8u;
    return bad ? E_VEXTREL_ARM_MBOX_ERROR : E_VEXTREL_OK;
}

// Parts are joined into the caller's buffer when it is large enough, else into a local one; a
// later part needs room for its payload only (its header is not kept).
Outcome model(Packets packets, uint16_t expected, int32_t parts, uint32_t caller) {
    Outcome o;
    const size_t capacity = caller >= kCallerMinBytes ? caller : kLocalBytes;
    for (;;) {
        const bool first = o.joined.empty();
        const size_t free_bytes = capacity - o.joined.size();
        const uint32_t room =
            static_cast<uint32_t>(first ? free_bytes / 8 : (free_bytes + kHead + 7) / 8);
        const uint8_t* p = nullptr;
        uint32_t words = 0;
        if (!packets.next(&p, &words)) return {E_QUELT_TIMEOUT, {}};
        if (words == 0) return {E_VEXTREL_TIMEOUT, {}};
        if (words > room) return {E_QUELT_MBOX_BUFFER_TO_SMALL, {}};
        if (int32_t s = refusal(p, words, expected); s != E_VEXTREL_OK) return {s, {}};
        vextrel_mbox_header h;
        mbox_header_decode(p, &h);
        if (!first && h.mbox_len > free_bytes) return {E_VEXTREL_ARM_MBOX_ERROR, {}};
        const uint8_t* from = first ? p : p + kHead;
        o.joined.insert(o.joined.end(), from, p + kHead + h.mbox_len);
        if (h.seq_number == 0) break;
        if (--parts <= 0) return {E_VEXTREL_TIMEOUT, {}};
    }
    if (caller > 0 && caller < kCallerMinBytes && o.joined.size() > caller)
        return {E_VEXTREL_ARM_MBOX_ERROR, {}};
    return o;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int installed = vextrel_set_message_handler(quiet);
    (void)installed;
    if (size < 4) return 0;
    int32_t parts = 1 + data[0] % 8;
    const uint32_t caller = kCallerBytes[data[1] % 5];
    const uint16_t expected = static_cast<uint16_t>(data[2] | data[3] << 8);
    g_mailbox = Packets{data + 4, size - 4, 0};
    const Outcome want = model(g_mailbox, expected, parts, caller);

    vextrel_motherboard mb{};
    mb.type = VEXTREL_MB_SLT4;
    std::vector<uint8_t> buffer(caller);
    uint32_t got = caller;
    const int32_t s = mbox_expect_response_timeout(&mb, expected, caller ? buffer.data() : nullptr,
                                                   &parts, &got, 0);
    if (s != want.status) std::abort();
    if (s != E_VEXTREL_OK) return 0;
    if (got != want.joined.size() - kHead) std::abort();
    if (caller > 0 && std::memcmp(buffer.data(), want.joined.data(), want.joined.size()) != 0)
        std::abort();
    return 0;
}
