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

// Writes a control command (no answer), with the INFO line; a failure is logged with
// `failed_format` (caller, status).
quelt_status write_control(quelt_module* m, uint8_t bits, const char* failed_format,
                           const char* caller);

// Texts of a client's status read: full formats of its two failure lines (caller, status), and
// the status a read time-out becomes.
struct StatusTexts {
    const char* request_failed;
    const char* readout_failed;
    quelt_status timeout_status;
};
// The status exchange: INFO lines at the configuration debug bit, 100 ms before the request and
// 100 ms before the answer, which is awaited at most QUELT_MODULE_ANSWER_TIMEOUT_MS. *status is
// the answer's parameter; it is left untouched on failure.
quelt_status read_status(quelt_module* m, const StatusTexts& texts, const char* caller,
                         uint8_t* status);

// Texts of a one-word value request: full formats of the failure and success lines (each
// takes the caller's name first) and the debug bit that gates the warning and the INFO line.
struct ValueTexts {
    const char* write_failed;  // ERROR, with the status
    const char* read_failed;   // ERROR, with the status
    const char* wrong_length;  // ERROR, with the payload length
    const char* missing;       // WARNING: the answer is of another command
    const char* received;      // INFO, with the value
    uint32_t debug_bit;
};
// Sends a request without payload and takes the answer: one word of the same command within
// 1,000 ms (E_QUELT_TIMEOUT), else E_QUELT_MSG_INVALID. Logged for `caller` with `texts`.
quelt_status request_value(quelt_module* m, uint8_t cmd, const ValueTexts& texts,
                           const char* caller, uint64_t* value);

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

// Names of a client's pins in its flush failures, and the status they give.
struct PinNames {
    const char* program;      // "PROGRAM_B"
    const char* program_low;  // "PROGRAM_B is still low"
    const char* init_low;     // "INIT_B is still low"
    quelt_status reset;
};
// The last step of a flush: drives the programming pin high with `bits`, waits 5 ms and checks
// the programming pin and INIT_B (nSTATUS) high and DONE (CONF_DONE) low; "FPGA control flush
// failed (...)" or the DONE INFO line for `caller` otherwise.
quelt_status prepare_for_data(const PortOps& ops, quelt_module* m, uint8_t bits,
                              const PinNames& pins, const char* caller, uint8_t* status);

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

// One configuration run of a client: the file and the last status byte read (0 until one is
// read), which the clock switch-off at the end writes back.
struct ConfigRun {
    quelt_module* m;
    const PortOps& ops;
    BitstreamFile file;
    uint8_t status = 0;

    quelt_status read_status() { return ops.read_status(m, &status); }
    // Writes `bits`; a failure is logged for `caller`.
    quelt_status control(uint8_t bits, const char* caller);
    // Reads the status and switches the toggle configuration clock on.
    quelt_status clock_on(const char* caller);
    // The end of every run once the file is open: the toggle clock off, keeping the other pins
    // as last seen. Returns `result`, or the switch-off's failure when `result` is a success.
    quelt_status finish(quelt_status result, const char* caller);
};

}  // namespace quelt::cfgport

#endif
