// Sending to the host: replies and unsolicited messages go out at once from the calling thread
// when the link takes them and nothing is queued; everything else waits in the connection's
// queue for the writer thread, so the reader never waits for the host.
#include <unistd.h>

#include <algorithm>

#include "core/emulator_impl.h"

namespace vemu {

// Queues a message for the current connection with the one-shot faults that are pending.
bool EmulatorImpl::enqueue(std::vector<uint64_t> words, bool is_reply) {
    return enqueue_words(words, is_reply);
}

// As enqueue; a message that went out at once or joined the gathered replies leaves `words`
// with its memory for the caller's next message, one left to the writer takes it.
bool EmulatorImpl::enqueue_words(std::vector<uint64_t>& words, bool is_reply) {
    Out out;
    out.words.swap(words);
    std::lock_guard lock(conn_mu);
    if (conn_fd < 0 || writer_stop) return false;
    faults.take_one_shots(out, is_reply);
    if (stream_sealed(out, is_reply)) return true;
    tree.seal_upstream(out.words);  // in queue order: the keystream follows the link
    if (gather(out, is_reply) || send_now(out)) {
        words.swap(out.words);
        return true;
    }
    push_out(std::move(out));
    return true;
}

// Everything that goes to the writer's queue goes behind the gathered replies, so nothing
// overtakes them. conn_mu is held.
void EmulatorImpl::push_out(Out out) {
    spill_gathered();
    queue.push_back(std::move(out));
    conn_cv.notify_all();
}

// Appends a plain message to the gathered replies of the current receive: from its first reply
// on when more requests follow it in the receive, else from the second (a lone register answer
// goes at once and waits for nothing), and anything sent while replies are gathered, so that it
// does not overtake them. Gathering the first reply of a batch too saves the host a wake-up for
// that one answer alone. conn_mu is held.
bool EmulatorImpl::gather(const Out& out, bool is_reply) {
    if (conn_end == nullptr || conn_end->kind == LinkKind::pcie || out.garbage != 0 ||
        out.split_pause_ms >= 0 || out.delay_ms != 0 || out.extra_bytes != 0)
        return false;
    if (gathered.empty() && !(is_reply && batch_open && (batch_more || ++batch_replies >= 2)))
        return false;
    // Only the server thread's replies start a gathering (others join one that has started).
    if (is_reply) batch_gathered = true;
    gathered.insert(gathered.end(), out.words.begin(), out.words.end());
    if (gathered.size() >= kGatherWords) send_gathered();
    return true;
}

// Writes the gathered replies with one system call; what the link does not take goes to the
// writer. conn_mu is held.
void EmulatorImpl::send_gathered() {
    if (gathered.empty()) return;
    Out out;
    out.words.swap(gathered);
    if (!send_now(out)) {
        queue.push_back(std::move(out));
        conn_cv.notify_all();
    } else if (out.words.capacity() <= 2 * kGatherWords) {
        out.words.clear();
        gathered.swap(out.words);  // its memory serves the next receive
    }
}

// Moves the gathered replies to the writer's queue, unsent. conn_mu is held.
void EmulatorImpl::spill_gathered() {
    if (gathered.empty()) return;
    Out out;
    out.words.swap(gathered);
    queue.push_back(std::move(out));
}

// Whether a message may go out at once from the calling thread: nothing queued before it, no
// fault to play on it. conn_mu is held.
bool EmulatorImpl::sendable_now(const Out& out) const {
    return queue.empty() && !writer_busy && conn_end != nullptr && out.garbage == 0 &&
           out.split_pause_ms < 0 && out.delay_ms == 0 && out.extra_bytes == 0;
}

// A long message through encryption modules goes out piece by piece as it is sealed, so the
// host deciphers one piece while the next is enciphered here, instead of each side enciphering
// the whole message in turn. Only where it would have gone out at once anyway (not gathered,
// nothing queued, a stream link); what the link does not take is sealed and left to the writer.
// conn_mu is held; the keystream still follows the link, as every send happens under it.
bool EmulatorImpl::stream_sealed(Out& out, bool is_reply) {
    if (out.words.size() < 2 * kSealPieceWords || !tree.has_encryption() || !gathered.empty() ||
        (is_reply && batch_open && batch_replies >= 1) || !sendable_now(out) ||
        conn_end->kind == LinkKind::pcie)
        return false;
    if (is_reply && batch_open) ++batch_replies;  // as gather() counts it
    tree.seal_upstream_in_pieces(out.words, kSealPieceWords, [&](size_t lo, size_t hi) {
        const size_t n = (hi - lo) * 8;
        const ssize_t k =
            conn_end->write_some(reinterpret_cast<const uint8_t*>(out.words.data() + lo), n);
        if (k > 0) out.sent_bytes += static_cast<size_t>(k);
        return k == static_cast<ssize_t>(n);
    });
    if (out.sent_bytes != out.words.size() * 8) push_out(std::move(out));
    return true;
}

// A plain message to a link with nothing queued goes out at once from the calling thread (one
// hand-over less per answer); whatever the link does not take at once is left to the writer.
// conn_mu is held.
bool EmulatorImpl::send_now(Out& out) {
    if (!sendable_now(out)) return false;
    const size_t n = out.words.size() * 8;
    if (conn_end->kind == LinkKind::pcie && n > kPcieRecordBytes) return false;
    ssize_t k = conn_end->write_some(reinterpret_cast<const uint8_t*>(out.words.data()), n);
    if (k > 0) out.sent_bytes = static_cast<size_t>(k);
    return out.sent_bytes == n;
}

// Around the hand-out of the messages of one receive: the first reply goes at once, the later
// ones are gathered and written together after the last (a batch of AXI reads costs one system
// call and wakes the host once, not once per burst).
// The batch fields belong to the server thread (only its replies read them), so opening a batch
// and noting what follows take no lock; closing one takes conn_mu only when a reply was gathered.
void EmulatorImpl::open_batch() {
    batch_open = true;
    batch_replies = 0;
    batch_gathered = false;
}

void EmulatorImpl::note_requests_behind(bool more) {
    batch_more = more;
}

void EmulatorImpl::close_batch() {
    if (batch_gathered) {
        std::lock_guard lock(conn_mu);
        send_gathered();
    }
    batch_open = false;
    batch_more = false;
    batch_gathered = false;
}

void EmulatorImpl::enqueue_drop() {
    std::lock_guard lock(conn_mu);
    Out out;
    out.drop = true;
    push_out(std::move(out));
}

// Waits `ms` unless the writer is told to stop; false when it is.
bool EmulatorImpl::writer_pause(int ms) {
    std::unique_lock lock(conn_mu);
    return !conn_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return writer_stop; });
}

// The whole item in one write, or in two `pause_ms` apart with the cut inside a word where the
// link allows it, so the receiver has to assemble a word from two pieces.
bool EmulatorImpl::send_item(const LinkEnd& end, const Out& out) {
    if (out.sent_bytes > 0) {
        const auto* rest = reinterpret_cast<const uint8_t*>(out.words.data()) + out.sent_bytes;
        return end.write_all(rest, out.words.size() * 8 - out.sent_bytes, writer_stop_flag);
    }
    std::vector<uint64_t> words(out.garbage, out.garbage_word);
    words.insert(words.end(), out.words.begin(), out.words.end());
    if (out.extra_bytes > 0) words.push_back(0);                         // room for the half word
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());  // little-endian
    const size_t n = (words.size() - (out.extra_bytes > 0 ? 1 : 0)) * 8 + out.extra_bytes;
    if (out.split_pause_ms < 0 || n <= end.write_grain())
        return end.write_all(bytes, n, writer_stop_flag);
    size_t cut = std::min(n - 1, n / 2 + 3);
    cut -= cut % end.write_grain();
    if (cut == 0) cut = end.write_grain();
    return end.write_all(bytes, cut, writer_stop_flag) && writer_pause(out.split_pause_ms) &&
           end.write_all(bytes + cut, n - cut, writer_stop_flag);
}

void EmulatorImpl::signal_drop() {
    uint64_t one = 1;
    (void)!::write(drop_fd, &one, sizeof one);
}

void EmulatorImpl::writer_loop(const LinkEnd& end) {
    for (;;) {
        Out out;
        {
            std::unique_lock lock(conn_mu);
            conn_cv.wait(lock, [&] { return writer_stop || !queue.empty(); });
            if (writer_stop) return;
            out = std::move(queue.front());
            queue.pop_front();
            writer_busy = true;
        }
        if (out.drop) {
            signal_drop();  // the reader ends the connection
            return;
        }
        if (out.delay_ms > 0 && !writer_pause(out.delay_ms)) return;
        if (!send_item(end, out)) return;
        std::lock_guard lock(conn_mu);
        writer_busy = false;
    }
}

}  // namespace vemu
