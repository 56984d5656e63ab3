#!/usr/bin/env bash
# Builds the emulator and vextrel_up (nothing else), serves the system of an example directory
# (default examples/up/general_selectmap: its emulator.cfg; every other directory of
# examples/up works the same way) on a free loopback port, brings it up from the
# example's system.cfg with progress bars, powers it down, and brings it up again.
# Its files are left in build/up_demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
example=$(cd "${1:-$root/examples/up/general_selectmap}" && pwd)
bash "$root/scripts/deps.sh"
cd "$root"
source "$root/scripts/serve_emulator.sh"
say() { printf '\n=== %s\n' "$*"; }

say "Building vextrel_emu and vextrel_up in build/"
BUILD_TARGETS="vextrel_emu vextrel_up" bash scripts/build.sh build
demo="$root/build/up_demo"
mkdir -p "$demo"

say "Starting the emulator with $example/emulator.cfg on a free port of 127.0.0.1"
start_emulator "$demo/emu.out" --description "$example/emulator.cfg"
# The example's bitstreams (and the communication-FPGA firmware below fw/) beside the file; the
# demo directory is the installation directory the bring-up looks for that firmware in.
cp -r "$example"/. "$demo/"
sed "s/port = 53533;/port = $port;/" "$example/system.cfg" >"$demo/system.cfg"
export VEXTREL="$demo"
cd "$demo"
up="$root/build/tool/vextrel_up"

say "vextrel_up --progress system.cfg: check, power, clocks, bitstreams"
"$up" --progress system.cfg
say "vextrel_up --down system.cfg: everything off again"
"$up" --down system.cfg
say "vextrel_up system.cfg: and up once more"
"$up" system.cfg
stop_emulator
say "Done: the system came up, went down and came up again; files in $demo"
