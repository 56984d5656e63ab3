#!/usr/bin/env bash
# Configures and builds one flavour: build.sh DIR [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$root" -B "$dir" -G Ninja -DVEXTREL_WERROR=ON "$@" >/dev/null
# BUILD_TARGETS (space-separated) builds only those targets.
ninja -C "$dir" -j"$(nproc)" ${BUILD_TARGETS:-}
