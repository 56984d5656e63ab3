// In-system programming of the PMBus devices of a module from an ".isphex" file: the file is
// decoded and every device and record checked before the first record runs.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/log_macros.h"
#include "power/pmbus/isp_hex.h"
#include "power/pmbus/isp_player.h"
#include "vextrel/errors.h"
#include "vextrel/pmbus.h"

namespace {

// The suffix that a programming file's name must end in. kSuffixLength leaves out the terminating
// NUL that sizeof counts, so it is 7.
constexpr const char kSuffix[] = ".isphex";
constexpr size_t kSuffixLength = sizeof kSuffix - 1;

// A path passes only when at least one character comes before the suffix and the tail matches the
// suffix exactly, case included. "a.isphex" (8 characters) passes, while ".isphex" alone (7) and
// "a.ISPHEX" fail.
int32_t check_path(const char* path) {
    const size_t n = std::strlen(path);
    if (n <= kSuffixLength) {
        VEXTREL_ERROR("PMBUS update - Invalid File '%s'\n", path);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    if (std::strcmp(path + n - kSuffixLength, kSuffix) != 0) {
        VEXTREL_ERROR("PMBUS update - Unsuppported ISP File '%s'\n", path);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    return E_VEXTREL_OK;
}

// The system's text of an error number; thread-safe.
const char* system_error_text(int code) {
    // Each thread has its own buffer, so failures on different threads do not overwrite each
    // other's text.
    thread_local char text[256];
    return strerror_r(code, text, sizeof text);
}

// This is the deleter for the unique_ptr in load. unique_ptr calls it only for a non-null handle,
// so every return after a successful fopen closes the file.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the whole file into `text`.
int32_t load(const char* path, std::string& text) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
    struct stat info {};
    // size stays -1 when fopen fails or the file is not a regular file. Both cases then reach the
    // error below, with errno describing why.
    long size = -1;
    // A directory opens for reading on this platform, and reports a size it does not have.
    if (f && fstat(fileno(f.get()), &info) == 0 && !S_ISREG(info.st_mode))
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    else if (f && std::fseek(f.get(), 0, SEEK_END) == 0)
        size = std::ftell(f.get());
    // Rewinding to the start is part of the same check, so a file that cannot seek back is refused
    // before any buffer is allocated.
    if (!f || size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) {
        VEXTREL_ERROR("PMBUS update - Failed to open '%s': %s\n", path, system_error_text(errno));
        return E_VEXTREL_INTERNAL_ERROR;
    }
    try {
        // An empty file gives size 0. The read below then asks for 0 bytes, gets 0, and the empty
        // text goes on to decoding.
        text.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        VEXTREL_ERROR("Unable to allocate data buffer\n");
        return E_VEXTREL_OUT_OF_MEMORY;
    }
    // A short read fails the whole load, so partial text is never decoded.
    if (std::fread(text.data(), 1, text.size(), f.get()) != text.size()) {
        VEXTREL_ERROR("PMBUS update - Failed to open '%s': %s\n", path, system_error_text(errno));
        return E_VEXTREL_INTERNAL_ERROR;
    }
    return E_VEXTREL_OK;
}

// Decodes the file into records that point into `stream`.
int32_t decode(const char* path, const std::string& text, std::vector<uint8_t>& stream,
               std::vector<isp::Record>& records) {
    // Filled in by whichever of decode_hex or split_records fails, and logged together with the
    // path.
    std::string reason;
    // split_records runs only after decode_hex succeeds. An allocation failure in either one
    // becomes E_VEXTREL_OUT_OF_MEMORY instead of the invalid-file error.
    try {
        if (isp::decode_hex(text.data(), text.size(), stream, reason) &&
            isp::split_records(stream, records, reason))
            return E_VEXTREL_OK;
    } catch (const std::bad_alloc&) {
        VEXTREL_ERROR("Unable to allocate data buffer\n");
        return E_VEXTREL_OUT_OF_MEMORY;
    }
    VEXTREL_ERROR("PMBUS update - Invalid ISP File '%s': %s\n", path, reason.c_str());
    return E_VEXTREL_INTERNAL_ERROR;
}

int32_t play(isp::Player& p, const std::vector<isp::Record>& records) {
    // The checks' own error codes are not passed on. Any nonzero result becomes
    // E_VEXTREL_INTERNAL_ERROR and no record executes.
    if (isp::check_slaves(p) != 0 || isp::check_records(p, records) != 0)
        return E_VEXTREL_INTERNAL_ERROR;
    int32_t rc = isp::execute_records(p, records);
    // Devices are reset only after every record has executed without error. A failed execution
    // returns its own code and no reset happens.
    if (rc == E_VEXTREL_OK) rc = isp::reset_devices(p);
    if (rc == E_VEXTREL_OK)
        VEXTREL_INFO(" LT PMBUS Module INSYSTEM Update : Finished successfully\n");
    return rc;
}

}  // namespace

extern "C" int32_t lt_pmbus_insystem_programming(vextrel_motherboard* mb, const uint8_t* partial,
                                                 const char* path, uint8_t bridge,
                                                 const uint8_t* bridge_devices,
                                                 uint32_t bridge_count, const uint8_t* all_devices,
                                                 uint32_t all_count) {
    // A count of zero accepts a null array; a nonzero count needs its array.
    if (!mb || !partial || !path || (bridge_count && !bridge_devices) ||
        (all_count && !all_devices))
        return E_VEXTREL_MISSING_HANDLE;
    int32_t rc = check_path(path);
    std::string text;
    // load runs only after the name has passed check_path.
    if (rc == E_VEXTREL_OK) rc = load(path, text);
    if (rc != E_VEXTREL_OK) return rc;
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                  " LT PMBUS Module INSYSTEM Update : Parsing ISP File '%s'\n", path);
    // stream and records both live until the function returns, which the records need because they
    // point into stream.
    std::vector<uint8_t> stream;
    std::vector<isp::Record> records;
    rc = decode(path, text, stream, records);
    if (rc != E_VEXTREL_OK) return rc;
    isp::Player p;
    p.mb = mb;
    p.partial = partial;
    p.bridge = bridge;
    // assign copies the caller's arrays, so those arrays only need to stay valid during this call.
    // With a count of 0 the range is empty and so is the vector.
    p.bridged.assign(bridge_devices, bridge_devices + bridge_count);
    p.all.assign(all_devices, all_devices + all_count);
    return play(p, records);
}
