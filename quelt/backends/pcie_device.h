// Opening the PCIe bridge: the device node, or the Unix-domain socket of a stand-in for the
// driver (the emulator), which keeps each driver completion as one record.
#ifndef QUELT_BACKENDS_PCIE_DEVICE_H
#define QUELT_BACKENDS_PCIE_DEVICE_H

#include <cstddef>

namespace quelt {
// The largest completion a stand-in sends and the largest record the backend writes to it.
constexpr size_t kPcieRecordBytes = 64 * 1024;

struct PcieDevice {
    int fd = -1;
    bool is_socket = false;  // a stand-in reached through a SOCK_SEQPACKET socket
};

// False when the configured name cannot be mapped (a "/dev/queltpcie" name of 80 characters
// or more).
bool pcie_name_acceptable(const char* configured);
// Opens `path` for reading and writing, or connects to it when it is a Unix-domain socket.
// Returns 0, or the errno of the step that failed.
int pcie_device_open(const char* path, PcieDevice* dev);
// True when the other end of a stand-in socket has gone away.
bool pcie_peer_gone(const PcieDevice& dev);
}  // namespace quelt

#endif
