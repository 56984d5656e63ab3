// In-system-programming files: the Intel HEX decoder and the record split never read outside
// their input, and every record they hand out lies inside the decoded stream.
#include <cstdlib>
#include <string>
#include <vector>

#include "power/pmbus/isp_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> stream;
    std::vector<isp::Record> records;
    std::string reason;
    const char* text = reinterpret_cast<const char*>(data);
    if (!isp::decode_hex(text, size, stream, reason)) return 0;
    if (stream.size() > size / 2) std::abort();  // two hex digits per byte at least
    if (!isp::split_records(stream, records, reason)) return 0;
    size_t covered = 0;
    for (const isp::Record& r : records) {
        if (r.length < isp::kRecordHeader || r.bytes != stream.data() + covered) std::abort();
        covered += r.length;
    }
    if (covered != stream.size()) std::abort();
    return 0;
}
