#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "vextrel/log.h"

namespace {

// Buffers grow in steps of this size, so the size of a message's buffer is a multiple of it.
constexpr size_t kStep = 128;

}  // namespace

extern "C" {

int vextrel_vformat(char** out, const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    *out = nullptr;
    if (length < 0) return -1;
    size_t size = (static_cast<size_t>(length) / kStep + 1) * kStep;
    char* text = static_cast<char*>(std::malloc(size));
    if (!text) {
        errno = ENOMEM;
        return -1;
    }
    std::vsnprintf(text, size, format, args);
    *out = text;
    return length;
}

int vextrel_format(char** out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = vextrel_vformat(out, format, args);
    va_end(args);
    return length;
}

}  // extern "C"
