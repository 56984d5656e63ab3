// The health reading as `vextrel status` shows it to a person: a table per motherboard and
// module, then the problems.
#pragma once

#include <cstdio>

#include "vextrel/health.h"

namespace vcli {

// Prints the tables of `health` to `out`.
void print_health_table(std::FILE* out, const vextrel_health* health);

}  // namespace vcli
