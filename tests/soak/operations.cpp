// Operations with checked answers: register runs, management echoes, AXI bursts, upstream
// streams.
#include "operations.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "quelt/regif.h"
#include "quelt/status.h"
#include "quelt/upstreamif.h"
#include "vextrel/errors.h"
#include "vextrel/mgmt.h"

namespace soak {
namespace {

// Short enough that a stalled reply ends in a time-out during the soak, long enough for the
// slow-reply faults the soak injects on purpose.
constexpr uint32_t kAnswerMs = 1000;
constexpr uint16_t kScratchFirst = 0x100, kScratchRegs = 0x7000;
constexpr uint64_t kProbe = 0x1;  // the user design's default probe register value

Result wrong(Rig& rig, const char* what, uint64_t detail) {
    std::fprintf(stderr, "soak: WRONG ANSWER on system %d: %s (0x%llx)\n", rig.index, what,
                 static_cast<unsigned long long>(detail));
    return Result::wrong;
}

}  // namespace

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::regif:
            return "register read/write";
        case Kind::mbox:
            return "management echo";
        case Kind::axi:
            return "AXI burst";
        case Kind::upstream:
            return "upstream stream";
    }
    return "?";
}

int64_t kind_bound_ms(Kind kind) {
    // Management exchanges wait up to 10 s for a packet and take the lock, which a denied
    // request retries every 100 ms; the others wait kAnswerMs per answer.
    return kind == Kind::mbox ? 45000 : 30000;
}

Result regif_op(Rig& rig, std::mt19937_64& rng) {
    uint16_t count = static_cast<uint16_t>(1 + rng() % 64);
    uint16_t reg = static_cast<uint16_t>(kScratchFirst + rng() % kScratchRegs);
    std::vector<uint64_t> out(count), in(count, 0);
    for (auto& v : out) v = rng();
    if (quelt_regif_write(rig.user, reg, count, out.data(), 64, true, kAnswerMs) != E_QUELT_OK)
        return Result::failed;
    if (quelt_regif_read(rig.user, reg, count, in.data(), 64, kAnswerMs) != E_QUELT_OK)
        return Result::failed;
    for (uint16_t i = 0; i < count; ++i)
        if (in[i] != out[i]) return wrong(rig, "register read-back differs", reg + i);
    uint64_t probe = 0;
    if (quelt_regif_read(rig.user, 2, 1, &probe, 64, kAnswerMs) != E_QUELT_OK)
        return Result::failed;
    return probe == kProbe ? Result::ok : wrong(rig, "probe register", probe);
}

Result mbox_op(Rig& rig, std::mt19937_64& rng) {
    vextrel_motherboard* mb = &rig.system->mb[0];
    if (rng() % 8 == 0 && flush_mbox(mb) != E_VEXTREL_OK) return Result::failed;
    // Now and then a payload long enough to travel as a multi-part message.
    uint16_t length = static_cast<uint16_t>(rng() % 4 == 0 ? rng() % 3000 : rng() % 1000);
    std::vector<uint8_t> payload(length);
    for (auto& b : payload) b = static_cast<uint8_t>(rng());
    // Room for a word more than the answer can need: answers whose payload ends inside a word
    // are refused with E_QUELT_MBOX_BUFFER_TO_SMALL by a buffer of header plus payload plus 8
    // bytes.
    std::vector<uint8_t> buffer(VEXTREL_MBOX_HEADER_BYTES + (length + 7u) / 8u * 8u + 16u);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    int32_t parts = 8;
    if (mbox_exchange(mb, MBOX_MSGTYPE_ECHO, payload.data(), length, buffer.data(), &parts,
                      &size) != E_VEXTREL_OK)
        return Result::failed;
    vextrel_mbox_header header{};
    mbox_header_decode(buffer.data(), &header);
    if (header.msgtype != MBOX_MSGTYPE_ECHO) return wrong(rig, "echo message type", header.msgtype);
    if (size != length) return wrong(rig, "echo length", size);
    if (length && std::memcmp(buffer.data() + VEXTREL_MBOX_HEADER_BYTES, payload.data(), length))
        return wrong(rig, "echo payload differs", length);
    return Result::ok;
}

Result axi_op(Rig& rig, std::mt19937_64& rng) {
    // Up to three bursts on pages of their own, none crossing a 4 KiB page.
    uint32_t count = static_cast<uint32_t>(1 + rng() % 3);
    uint64_t first_page = rng() % 250;
    std::vector<std::vector<uint8_t>> out(count), in(count);
    std::vector<quelt_axi_request> writes(count), reads(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = static_cast<uint32_t>(rng() % 256) * 8;
        uint32_t size = static_cast<uint32_t>(8 * (1 + rng() % 256));
        if (offset + size > 4096) size = 4096 - offset;
        out[i].resize(size);
        in[i].assign(size, 0);
        for (auto& b : out[i]) b = static_cast<uint8_t>(rng());
        uint64_t address = (first_page + i) * 4096 + offset;
        writes[i] = {static_cast<uint8_t>(i), AXI4_BURST_INCR, size, address, out[i].data()};
        reads[i] = {static_cast<uint8_t>(i), AXI4_BURST_INCR, size, address, in[i].data()};
    }
    if (axim_write_multi(rig.axim, writes.data(), count, true) != E_QUELT_OK) return Result::failed;
    if (axim_read_multi(rig.axim, reads.data(), count) != E_QUELT_OK) return Result::failed;
    for (uint32_t i = 0; i < count; ++i) {
        if (in[i] != out[i]) return wrong(rig, "AXI read-back differs", reads[i].byte_address);
        std::lock_guard<std::mutex> lock(rig.axi->mu);
        if (std::memcmp(rig.axi->memory.data() + writes[i].byte_address, out[i].data(),
                        out[i].size()))
            return wrong(rig, "AXI memory differs from the write", writes[i].byte_address);
    }
    return Result::ok;
}

namespace {
// Reads the whole sequence; wrong when a word is out of place.
Result read_sequence(Rig& rig, quelt_upstreamif* h, uint64_t first, uint64_t total) {
    std::vector<quelt_msg> got(1024);
    uint64_t next = 0;
    while (next < total) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(got.size(), total - next));
        if (quelt_upstreamif_get_data_ex(h, got.data(), &n, false, true, kAnswerMs) != E_QUELT_OK)
            return Result::failed;
        for (uint32_t i = 0; i < n; ++i)
            if (got[i] != first + next + i) return wrong(rig, "upstream word", next + i);
        next += n;
    }
    uint32_t n = 16;
    quelt_status s = quelt_upstreamif_get_data_ex(h, got.data(), &n, false, true, kAnswerMs);
    if (s == E_QUELT_OK && n > 0) return wrong(rig, "upstream words past the end", got[0]);
    return s == E_QUELT_FIFO_FLUSH ? Result::ok : Result::failed;
}
}  // namespace

Result upstream_op(Rig& rig, std::mt19937_64& rng) {
    quelt_upstreamif* h = nullptr;
    if (quelt_upstreamif_init_ex(rig.upstream_module, 256, 16, 12, &h, true) != E_QUELT_OK)
        return Result::failed;
    // Stopped first, so nothing of an earlier stream is still on its way into the ring.
    Result r = Result::failed;
    if (quelt_upstreamif_stop(h) == E_QUELT_OK) {
        uint64_t first = rng(), total = 1 + rng() % 20000;
        rig.upstream->set_source({total, 0, first});
        if (quelt_upstreamif_start(h) == E_QUELT_OK) r = read_sequence(rig, h, first, total);
        if (quelt_upstreamif_stop(h) != E_QUELT_OK && r == Result::ok) r = Result::failed;
    }
    if (quelt_upstreamif_destroy(&h) != E_QUELT_OK && r == Result::ok) r = Result::failed;
    return r;
}

Result run_op(Kind kind, Rig& rig, std::mt19937_64& rng) {
    switch (kind) {
        case Kind::regif:
            return regif_op(rig, rng);
        case Kind::mbox:
            return mbox_op(rig, rng);
        case Kind::axi:
            return axi_op(rig, rng);
        case Kind::upstream:
            return upstream_op(rig, rng);
    }
    return Result::failed;
}

}  // namespace soak
