// The operations of the soak. Each runs on a rig whose gate the caller holds (shared) and checks
// every answer it gets against what the emulator was given: a read that succeeds with other
// data is a wrong answer, never a pass.
#pragma once

#include <cstdint>
#include <random>

#include "rig.h"

namespace soak {

enum class Kind { regif, mbox, axi, upstream };
constexpr int kKinds = 4;

enum class Result { ok, failed, wrong };

const char* kind_name(Kind kind);
// The longest an operation of `kind` may take, faults included, before it counts as a hang.
int64_t kind_bound_ms(Kind kind);

// Register runs written to the user design and read back; the probe register read.
Result regif_op(Rig& rig, std::mt19937_64& rng);
// Echo packets through the management controller (sometimes a mailbox flush first).
Result mbox_op(Rig& rig, std::mt19937_64& rng);
// AXI write bursts (acknowledged) read back and compared with the emulator's memory.
Result axi_op(Rig& rig, std::mt19937_64& rng);
// A whole upstream sequence through a blocking ring, word for word, ended by its flush.
Result upstream_op(Rig& rig, std::mt19937_64& rng);

Result run_op(Kind kind, Rig& rig, std::mt19937_64& rng);

}  // namespace soak
