// Builds in-system-programming files for the tests: ISP records, the Intel HEX text that carries
// them, and the file on disk.
#ifndef TESTS_VEXTREL_PMBUS_ISP_FILE_H
#define TESTS_VEXTREL_PMBUS_ISP_FILE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace isptest {

using Bytes = std::vector<uint8_t>;

// One ISP record: length and type (little-endian), then `body` (address, 0, command, fields).
inline Bytes record(uint16_t type, const Bytes& body) {
    const auto length = static_cast<uint16_t>(4 + body.size());
    Bytes r{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

inline Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One Intel HEX line of `type` with `data` at `address`.
inline std::string hex_line(uint8_t type, uint16_t address, const Bytes& data) {
    Bytes bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line + "\r\n";
}

// The stream in data lines of 16 bytes, then the end-of-file line.
inline std::string hex_text(const Bytes& stream) {
    std::string text;
    for (size_t at = 0; at < stream.size(); at += 16) {
        const size_t n = std::min<size_t>(16, stream.size() - at);
        text += hex_line(0, static_cast<uint16_t>(at),
                         Bytes(stream.begin() + static_cast<long>(at),
                               stream.begin() + static_cast<long>(at + n)));
    }
    return text + hex_line(1, 0, {});
}

inline std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace isptest

#endif
