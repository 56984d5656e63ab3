// Upstream interface model: settings, control and credits from the host, and a pump thread that
// streams the source sequence as data messages while the transfer is enabled.
#include <algorithm>

#include "emu/client_models.h"
#include "emu/streaming_models.h"
#include "quelt/msg.h"

namespace vemu {
namespace {
constexpr uint8_t kSettings = 0x20;
constexpr uint8_t kControl = 0x21;
constexpr uint8_t kData = 0x22;
constexpr uint8_t kFlush = 0x23;
constexpr uint8_t kCredit = 0x24;
using Clock = std::chrono::steady_clock;
}  // namespace

void UpstreamIf::State::set_source(const Source& s) {
    std::lock_guard<std::mutex> lock(mu);
    source = s;
    sent_words = data_messages = 0;
    flush_sent = false;
    rate_base = 0;
    enabled_at = Clock::now();
    cv.notify_all();
}

bool UpstreamIf::State::wait_sent(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return flush_sent; });
}

UpstreamIf::UpstreamIf(unsigned version, unsigned fifo_exp, uint32_t id)
    : Module(kTypeUpstreamIf, id), version_(version), fifo_exp_(fifo_exp) {}

// A copy shares the state but not the pump: only the copy the emulator runs streams.
UpstreamIf::UpstreamIf(const UpstreamIf& other)
    : Module(other), version_(other.version_), fifo_exp_(other.fifo_exp_), state_(other.state_) {}

UpstreamIf::~UpstreamIf() {
    {
        std::lock_guard<std::mutex> lock(state_->mu);
        stop_ = true;
        state_->cv.notify_all();
    }
    if (pump_.joinable()) pump_.join();
}

// Never waits: the tree hands out emitters with its lock held, and a send in flight may need
// that lock. An emitter taken back refuses to send, so the pump idles until the model goes.
void UpstreamIf::set_emitter(Emitter emit) {
    std::lock_guard<std::mutex> lock(state_->mu);
    emit_ = std::move(emit);
    if (emit_ && !pump_.joinable()) pump_ = std::thread([this] { pump(); });
    state_->cv.notify_all();
}

bool UpstreamIf::credit_gated() const {
    return version_ >= 3 && state_->blocking;
}

void UpstreamIf::pump() {
    std::unique_lock<std::mutex> lock(state_->mu);
    while (!stop_) send_next(lock);
}

// Sends the next message if one is due, else waits for what it lacks. The position in the
// sequence and the credits move under the state lock; the message goes out after the lock is
// released, since sending may need the tree's lock, which is held around handle().
bool UpstreamIf::send_next(std::unique_lock<std::mutex>& lock) {
    State& s = *state_;
    if (!emit_ || !s.enabled || s.flush_sent) {
        s.cv.wait(lock);
        return false;
    }
    const Emitter emit = emit_;
    const uint64_t total = s.source.total_words;
    if (s.sent_words >= total) {
        lock.unlock();
        emit(quelt_header_create(kFlush, 0, 0, 0), {});
        lock.lock();
        s.flush_sent = true;
        s.cv.notify_all();
        return true;
    }
    const uint64_t left = total - s.sent_words;
    const uint64_t rate = s.source.words_per_second;
    uint64_t produced = total;
    if (rate) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - s.enabled_at).count();
        produced = std::min(total, s.rate_base + static_cast<uint64_t>(elapsed * rate));
    }
    const uint64_t ready = produced - s.sent_words;
    const uint64_t need = std::min<uint64_t>(s.min_size, left);
    if (ready < need) {
        const double due = static_cast<double>(s.sent_words + need - s.rate_base) / rate;
        s.cv.wait_until(lock, s.enabled_at + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(due)));
        return false;
    }
    uint64_t n = std::min<uint64_t>(ready, s.max_size);
    if (credit_gated()) {
        if (s.credits == 0) {
            s.cv.wait(lock);
            return false;
        }
        n = std::min(n, s.credits);
        s.credits -= n;
    }
    std::vector<uint64_t> words(n);
    for (uint64_t i = 0; i < n; ++i) words[i] = s.source.first + s.sent_words + i;
    s.sent_words += n;
    ++s.data_messages;
    lock.unlock();
    emit(quelt_header_create(kData, 0, static_cast<uint16_t>(n), 0), std::move(words));
    lock.lock();
    s.cv.notify_all();  // tests wait for progress
    return true;
}

Outcome UpstreamIf::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const uint16_t tag = quelt_header_get_tag(&in.header);
    if (cmd == QUELT_CMD_IDENTIFY) {
        std::vector<uint64_t> info;
        if (version_ >= 3) info.push_back((uint64_t{version_} << 16) | (uint64_t{version_} << 8));
        replies.push_back(identify_reply(*this, tag, info));
        return Outcome::handled;
    }
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.mu);
    if (cmd == kSettings) {
        Message r;
        r.header = quelt_header_create(kSettings, 0, 1, tag);
        r.payload.push_back(uint64_t{s.enabled} | (uint64_t{version_ & 0xF} << 1) |
                            (uint64_t{s.max_size} << 8) | (uint64_t{s.min_size} << 24) |
                            (uint64_t{fifo_exp_} << 40));
        replies.push_back(std::move(r));
        return Outcome::handled;
    }
    if ((cmd != kControl && cmd != kCredit)) return Outcome::unknown_command;
    if (in.payload.size() != 1) return Outcome::malformed;
    const uint64_t w = in.payload[0];
    if (cmd == kCredit) {
        s.credit_messages.push_back(w);
        s.credits += w & 0xFFFFFFFFu;
        s.cv.notify_all();
        return Outcome::handled;
    }
    s.control_words.push_back(w);
    const uint16_t max = static_cast<uint16_t>(w >> 8), min = static_cast<uint16_t>(w >> 24);
    if ((w & 1) && (max == 0 || min == 0 || min > max)) return Outcome::malformed;
    if ((w & 1) && !s.enabled) {
        s.credits = 0;
        s.enabled_at = Clock::now();
        s.rate_base = s.sent_words;
    }
    s.enabled = w & 1;
    if (s.enabled) {
        s.max_size = max;
        s.min_size = min;
        s.blocking = (w >> 40) & 1;
    }
    s.cv.notify_all();
    return Outcome::handled;
}

}  // namespace vemu
