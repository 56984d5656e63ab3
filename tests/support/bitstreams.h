// Generated FPGA configuration files for tests and benchmarks: a short header, the
// synchronisation word and a seeded random payload, plain or with every byte's bits reversed, in
// a temporary file with the suffix a test asks for.
#ifndef TESTS_SUPPORT_BITSTREAMS_H
#define TESTS_SUPPORT_BITSTREAMS_H

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

struct BitstreamSpec {
    size_t size = 4096;  // total bytes
    // Bytes in front of the synchronisation word (a dummy word and bus-width pattern as in
    // real files, then padding).
    std::vector<uint8_t> header = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xBB,
                                   0x11, 0x22, 0x00, 0x44, 0xFF, 0xFF, 0xFF, 0xFF};
    bool sync = true;      // without it, no occurrence of either form of the word is left
    bool swapped = false;  // every byte bit-reversed (the sync word then reads 55 99 AA 66)
    uint32_t seed = 1;
};

inline uint8_t reverse_bits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

inline std::vector<uint8_t> make_bitstream(const BitstreamSpec& wanted) {
    std::mt19937 rng(wanted.seed);
    std::vector<uint8_t> bytes(wanted.size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> front = wanted.header;
    if (wanted.sync) front.insert(front.end(), {0xAA, 0x99, 0x55, 0x66});
    std::copy_n(front.begin(), std::min(front.size(), bytes.size()), bytes.begin());
    if (!wanted.sync) {
        // The payload is random: break every chance occurrence of either form of the word.
        const std::array<std::array<uint8_t, 4>, 2> words = {
            {{0xAA, 0x99, 0x55, 0x66}, {0x55, 0x99, 0xAA, 0x66}}};
        for (const auto& w : words)
            for (auto it = bytes.begin();
                 (it = std::search(it, bytes.end(), w.begin(), w.end())) != bytes.end();)
                it[3] = 0x67;
    }
    if (wanted.swapped) std::transform(bytes.begin(), bytes.end(), bytes.begin(), reverse_bits);
    return bytes;
}

// `bytes` with four bytes appended that bring its CRC-32 to all ones: the revision of a
// communication FPGA that the library always accepts.
inline std::vector<uint8_t> with_crc_ones(std::vector<uint8_t> bytes) {
    uint32_t reg = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        reg ^= b;
        for (int i = 0; i < 8; ++i) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
    }
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(reg >> (8 * i)));
    return bytes;
}

// A file in the temporary directory, removed when the object goes.
class TempFile {
  public:
    TempFile(const std::vector<uint8_t>& bytes, const std::string& suffix) {
        static unsigned counter = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("vextrel_bitstream_" + std::to_string(getpid()) + "_" +
                  std::to_string(counter++) + suffix))
                    .string();
        if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }

  private:
    std::string path_;
};

}  // namespace testsupport

#endif
