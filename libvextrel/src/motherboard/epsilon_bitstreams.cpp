// Communication-FPGA bitstreams: the whole-file CRC-32 and the revisions the library supports.
#include <cstdio>
#include <memory>

#include "core/log_macros.h"
#include "motherboard/epsilon_sites.h"
#include "vextrel/errors.h"

namespace epsilon {

namespace {

constexpr size_t kBlock = 512;
constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected 0x04C11DB7

// CRC-32 of each released communication-FPGA bitstream. The list ends with the all-ones value;
// a new release adds its CRC in front of it.
constexpr uint32_t kAccepted[] = {0xFFFFFFFFu};

uint32_t update(uint32_t crc, const unsigned char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1u)));
    }
    return crc;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int32_t bitstream_crc(const char* path, uint32_t* crc) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f) {
        VEXTREL_ERROR("Could not find bitstream for communication FPGA: %s\n", path);
        return E_VEXTREL_FILE_MISSING;
    }
    uint32_t value = 0xFFFFFFFFu;
    unsigned char block[kBlock];
    size_t n = 0;
    while ((n = std::fread(block, 1, kBlock, f.get())) > 0) value = update(value, block, n);
    if (std::ferror(f.get())) {
        VEXTREL_ERROR("Could not calculate checksum for bitstream of communication FPGA!\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    *crc = ~value;
    return E_VEXTREL_OK;
}

bool bitstream_accepted(uint32_t crc) {
    for (uint32_t accepted : kAccepted)
        if (accepted == crc) return true;
    return false;
}

}  // namespace epsilon
