// The exit status of every tool: 0 for success, else the failing status's low byte.
#ifndef TOOL_EXIT_STATUS_H
#define TOOL_EXIT_STATUS_H

#include <cstdint>

// Linux keeps 8 bits of an exit status: a failure whose low byte is 0 must not read as success.
inline int exit_code(int32_t status) {
    if (status == 0) return 0;
    const int low = status & 0xFF;
    return low != 0 ? low : 1;
}

#endif
