// The status request of the command line, bounded in time like every wait of the hub.
#include "status_query.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "backends/hub_protocol.h"
#include "listener.h"

namespace hub {
namespace {
constexpr int kAnswerMs = 5000;

// Everything the hub sends until it hangs up, within the time limit.
bool receive_all(int fd, std::string* bytes) {
    // One deadline covers the whole answer, so each poll waits only for what is left: after 3,200
    // ms of reads, poll gets 1,800 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A spent deadline, a poll timeout or a poll error all end the wait as a failure.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        ssize_t n = read(fd, buffer, sizeof(buffer));
        // End of file means the hub hung up after sending its answer, which is then complete in
        // `bytes`.
        if (n == 0) return true;
        if (n < 0 && errno != EINTR) return false;
        if (n > 0) bytes->append(buffer, static_cast<size_t>(n));
    }
}
}  // namespace

int print_status(const std::string& path) {
    int fd = connect_to(path);
    if (fd < 0) {
        std::fprintf(stderr, "ERROR: no hub at %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    const uint64_t ask = quelt::hub::frame_word(quelt::hub::Frame::status_ask, 0);
    std::string bytes;
    // A short write counts as a failure, and then nothing is read.
    const bool ok = write(fd, &ask, sizeof(ask)) == sizeof(ask) && receive_all(fd, &bytes);
    close(fd);
    uint64_t head = 0;
    if (ok && bytes.size() >= 8) std::memcpy(&head, bytes.data(), 8);
    if (!ok || !quelt::hub::frame_word_valid(head) ||
        quelt::hub::frame_type(head) != quelt::hub::Frame::status_text ||
        bytes.size() < 8 + size_t{quelt::hub::frame_count(head)} * 8) {
        std::fprintf(stderr, "ERROR: the hub at %s did not answer the status request\n",
                     path.c_str());
        return 1;
    }
    const std::string text(bytes.data() + 8, size_t{quelt::hub::frame_count(head)} * 8);
    // The text is padded with NUL bytes to whole words; fputs stops at the first NUL, so the
    // padding is not printed.
    std::fputs(text.c_str(), stdout);
    return 0;
}
}  // namespace hub
