// The tool's own output: standard output, like the messages its handler receives.
#ifndef TOOL_TOOL_OUTPUT_H
#define TOOL_TOOL_OUTPUT_H

#include <cstdarg>
#include <cstdio>

__attribute__((format(printf, 1, 2))) inline void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

#endif
