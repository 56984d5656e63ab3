#!/usr/bin/env bash
# Builds the emulator and the register tool (nothing else), starts the emulator with its built-in
# system on a free loopback port and runs queltbasic_test against it in RD, WR and CAPTURE modes,
# saying before each run what it does; dump.txt is left in build/demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
cd "$root"
source "$root/scripts/serve_emulator.sh"
say() { printf '\n=== %s\n' "$*"; }

say "Building vextrel_emu and queltbasic_test in build/"
BUILD_TARGETS="vextrel_emu queltbasic_test" bash scripts/build.sh build
demo="$root/build/demo"
mkdir -p "$demo"

say "Starting the emulator: one motherboard, the user design at 01-00, on a free port of 127.0.0.1"
start_emulator "$demo/emu.out"
sed "s/port = 53533;/port = $port;/" examples/emulator.cfg >"$demo/emulator.cfg"
echo "emulator listening on 127.0.0.1:$port (pid $emu_pid); configuration: $demo/emulator.cfg"
export VEXTREL="${VEXTREL:-$root/build/plugins}"
cd "$demo"
tool="$root/build/tool/queltbasic_test"

say "RD 0 0xA: read registers 0..10 of the user design; 6, 8 and 10 print as fixed-point values"
"$tool" emulator.cfg RD 0 0xA
say "WR 0x14 0xBEEF: write 0xBEEF to register 0x14 (nothing is printed on success)"
"$tool" emulator.cfg WR 0x14 0xBEEF
say "CAPTURE TDIFF LONG: arm the sample buffer, wait for it to fill and write it to dump.txt"
"$tool" emulator.cfg CAPTURE TDIFF LONG

stop_emulator
# The interpreter that has matplotlib (Debian's, where another python3 comes first on PATH).
python=python3
for p in python3 /usr/bin/python3; do
  if "$p" -c 'import matplotlib' 2>/dev/null; then python=$p; break; fi
done
say "Done"
cat <<TEXT
dump.txt: $(wc -l <dump.txt) samples in $demo/dump.txt
The emulator was stopped.

Next:
- plot the capture:
    PYTHONPATH=$root/python $python -m vextrel.plot $demo/dump.txt --tdiff -o $demo/capture.png
- run the tool yourself against an emulator: README.md, "The register test tool"
- use the libraries from C, CMake or Python: README.md, "Using the libraries"
TEXT
