// The capture sources the user design's multiplexer offers.
#ifndef TOOL_CAPTURE_SOURCES_H
#define TOOL_CAPTURE_SOURCES_H

#include <cstdint>
#include <cstring>

struct CaptureSource {
    const char* word;
    uint32_t mux_value;
};

inline constexpr CaptureSource kCaptureSources[] = {
    {"PA", 3},     {"PB", 4},     {"TDIFF", 2},    {"TEST", 8},
    {"TS_PA", 11}, {"TS_PB", 12}, {"TS_DIFF", 13}, {"ST_DIFF", 14},
};

// The source named exactly `word` (case matters), or null.
inline const CaptureSource* find_capture_source(const char* word) {
    for (const auto& source : kCaptureSources)
        if (std::strcmp(source.word, word) == 0) return &source;
    return nullptr;
}

#endif
