// The emulator's record of what it received: routed messages for in-process tests, a bounded
// window of raw words, and JSON lines for the program's --record.
#include <algorithm>

#include "core/emulator_impl.h"
#include "quelt/msg.h"

namespace vemu {

namespace {

// Default bound of the raw-word record: the most recent words only, so long bulk runs keep a
// constant footprint.
constexpr size_t kDefaultRawWords = 64 * 1024;

// Renders a word as a quoted JSON string of 0x and 16 hex digits, for example 255 becomes
// "0x00000000000000ff"; with the quotes that is 20 characters plus the terminator, so the 24-byte
// buffer always fits.
std::string hex(uint64_t w) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "\"0x%016llx\"", static_cast<unsigned long long>(w));
    return buf;
}

// Builds only the inside of a JSON object; json_line adds the braces and the time. The header is
// shown both whole and split into cmd, param, tag and length, and the payload is an array of hex
// strings.
std::string message_line(const Received& r) {
    const uint64_t h = r.header;
    std::string s = "\"event\":\"message\",\"connection\":" + std::to_string(r.connection) +
                    ",\"addr\":\"" + addr_to_string(r.addr) + "\",\"header\":" + hex(h) +
                    ",\"cmd\":" + std::to_string(quelt_header_get_cmd(&h)) +
                    ",\"param\":" + std::to_string(quelt_header_get_param(&h)) +
                    ",\"tag\":" + std::to_string(quelt_header_get_tag(&h)) +
                    ",\"length\":" + std::to_string(quelt_header_get_length(&h)) + ",\"payload\":[";
    for (size_t i = 0; i < r.payload.size(); ++i) {
        if (i) s += ',';
        s += hex(r.payload[i]);
    }
    return s + "],\"outcome\":\"" + std::string(outcome_name(r.outcome)) + "\"";
}

}  // namespace

// The limit starts at kDefaultRawWords; keep_raw_words can change it, and 0 turns raw recording
// off.
Record::Record() : raw_limit_(kDefaultRawWords) {}

Record::~Record() {
    if (file_) std::fclose(file_);
}

// The file is opened before the lock is taken, so a failed open returns false and leaves any
// earlier file in use; a successful one closes and replaces it.
bool Record::open_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::lock_guard lock(mu_);
    if (file_) std::fclose(file_);
    file_ = f;
    return true;
}

// The trim happens at once, keeping only the newest n words; with n of 0 the buffer is emptied and
// raw() stops storing.
void Record::keep_raw_words(size_t n) {
    std::lock_guard lock(mu_);
    raw_limit_ = n;
    if (raw_.size() > n) raw_.erase(raw_.begin(), raw_.end() - n);
}

// Callers must already hold mu_. The time is in seconds since t0_, with microsecond precision. The
// flush after each line lets the file be read while the emulator runs. Without an open file
// nothing is written.
void Record::json_line(const std::string& body) {
    if (!file_) return;
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    std::fprintf(file_, "{\"t\":%.6f,%s}\n", t, body.c_str());
    std::fflush(file_);
}

void Record::event(const char* name, unsigned conn) {
    std::lock_guard lock(mu_);
    json_line("\"event\":\"" + std::string(name) + "\",\"connection\":" + std::to_string(conn));
}

// The first check skips the lock when recording is off. The limit is read again under the lock
// because keep_raw_words may have changed it in between.
void Record::raw(const uint64_t* w, size_t n) {
    if (raw_limit_.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard lock(mu_);
    const size_t limit = raw_limit_.load(std::memory_order_relaxed);
    if (limit == 0) return;
    raw_.insert(raw_.end(), w, w + n);
    // Trimmed in halves, so the copying stays proportional to what is recorded.
    if (raw_.size() > 2 * limit) raw_.erase(raw_.begin(), raw_.end() - limit);
}

void Record::dropped(uint64_t w, unsigned conn) {
    std::lock_guard lock(mu_);
    json_line("\"event\":\"dropped_word\",\"connection\":" + std::to_string(conn) +
              ",\"word\":" + hex(w));
}

// The JSON line is written before the message is stored, and waiters in wait_for are woken only
// once the stored count has grown.
void Record::message(Received r) {
    std::lock_guard lock(mu_);
    if (file_) json_line(message_line(r));
    received_.push_back(std::move(r));
    cv_.notify_all();
}

std::vector<Received> Record::received() const {
    std::lock_guard lock(mu_);
    return received_;
}

// Returns true as soon as at least n messages are held, and false if the timeout passes first. The
// count starts again after clear().
bool Record::wait_for(size_t n, int timeout_ms) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return received_.size() >= n; });
}

// raw() lets the buffer grow to twice the limit, so only the newest min(size, limit) words are
// returned. For example, with a limit of 4 and 7 stored words, the last 4 come back.
std::vector<uint64_t> Record::raw_words() const {
    std::lock_guard lock(mu_);
    size_t n = std::min(raw_.size(), raw_limit_.load(std::memory_order_relaxed));
    return std::vector<uint64_t>(raw_.end() - static_cast<std::ptrdiff_t>(n), raw_.end());
}

// The open file and the raw limit are kept; only the stored messages and words are dropped.
void Record::clear() {
    std::lock_guard lock(mu_);
    received_.clear();
    raw_.clear();
}

// Each Emulator accessor here passes the call through to the implementation's Record.
bool Emulator::record_to(const std::string& path) {
    return impl_->record.open_file(path);
}

void Emulator::keep_raw_words(size_t n) {
    impl_->record.keep_raw_words(n);
}

std::vector<Received> Emulator::received() const {
    return impl_->record.received();
}

bool Emulator::wait_for_received(size_t n, int timeout_ms) const {
    return impl_->record.wait_for(n, timeout_ms);
}

std::vector<uint64_t> Emulator::raw_words() const {
    return impl_->record.raw_words();
}

void Emulator::clear_received() {
    impl_->record.clear();
}

}  // namespace vemu
