// What the SelectMAP and the Intel configuration-interface clients share: the status exchange,
// one-word value requests, the control pulse-and-settle step, and the bitstream file with its
// chunked transfer. Helpers that log speak for the public operation named by `caller`.
#ifndef QUELT_MODULES_CONFIG_PORT_H
#define QUELT_MODULES_CONFIG_PORT_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "quelt/identify.h"
#include "quelt/selectmapif.h"

namespace quelt::cfgport {

enum : uint8_t {
    kCmdStatus = 0x20,
    kCmdControl = 0x21,
    kCmdData = 0x22,
    kCmdGpioSet = 0x23,
    kCmdGpioGet = 0x24
};

// Where an exchange failed, so each client can word its own error line.
enum class Stage { none, write, read, length, command };
struct Reply {
    quelt_status status = 0;
    Stage failed = Stage::none;
    uint8_t param = 0;    // status byte of a status answer
    uint16_t length = 0;  // payload length of a value answer
    uint64_t value = 0;
};

// Writes a control command (no answer).
quelt_status send_control(quelt_module* m, uint8_t bits);
// The status exchange: INFO lines at the configuration debug bit, 100 ms before the request and
// 100 ms before the answer, which is awaited at most QUELT_MODULE_ANSWER_TIMEOUT_MS; a time-out
// becomes `timeout_status`.
Reply exchange_status(quelt_module* m, const char* caller, quelt_status timeout_status);
// A request without payload answered by one word of the same command within 1,000 ms.
Reply exchange_value(quelt_module* m, uint8_t cmd);

// The status read and control write of one client, for the shared steps below. `read_status`
// leaves *status untouched when it fails.
struct PortOps {
    quelt_status (*control)(quelt_module*, uint8_t);
    quelt_status (*read_status)(quelt_module*, uint8_t*);
    const char* control_name;  // named in the error line of a failed control write
};
// Writes `bits`, reads the status, waits `wait_us` (backend wait) and reads it again into
// *status. A failed control write is logged for `caller`.
quelt_status drive_and_settle(const PortOps& ops, quelt_module* m, uint8_t bits, uint32_t wait_us,
                              const char* caller, uint8_t* status);

// Statuses a bitstream file failure maps to in each client.
struct FileStatuses {
    quelt_status no_such_file;
    quelt_status file;
};

// A bitstream file opened for a configuration run, with the buffer of one configuration-data
// message (header word and QUELT_CONFIG_CHUNK_BYTES of data). Closed and freed on destruction.
class BitstreamFile {
  public:
    // Opens the file and takes its size (a non-regular file has none), logging the length; each
    // failure is logged for `caller` and returned.
    quelt_status open(const char* path, const char* caller, const FileStatuses& codes);
    // Allocates the message buffer (E_QUELT_OUT_OF_MEM, logged for `caller`).
    quelt_status allocate(const char* caller);
    uint64_t size() const { return size_; }
    // Reads the file from its start in chunks and feeds them to `consume` until it returns false
    // or the file ends. Read failures end the scan quietly.
    template <typename Consume>
    void scan(Consume consume) {
        std::rewind(file_.get());
        uint8_t* bytes = data();
        for (size_t n; (n = std::fread(bytes, 1, QUELT_CONFIG_CHUNK_BYTES, file_.get())) > 0;)
            if (!consume(bytes, n)) break;
    }
    // Sends the whole file from its start as configuration-data messages tagged 0, 1, ...,
    // calling `progress` (may be null) after each; *next_tag is the tag after the last.
    quelt_status send(quelt_module* m, const char* caller, quelt_status file_status,
                      quelt_progress_callback progress, uint16_t* next_tag);

  private:
    uint8_t* data() { return reinterpret_cast<uint8_t*>(buffer_.get() + 1); }
    quelt_status read_chunk(size_t want, const char* caller, quelt_status file_status);
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::unique_ptr<uint64_t[]> buffer_;
    uint64_t size_ = 0;
};

}  // namespace quelt::cfgport

#endif
