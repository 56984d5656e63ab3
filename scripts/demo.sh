#!/usr/bin/env bash
# Builds everything, starts the emulator with its built-in system on a free loopback port and
# runs queltbasic_test against it in RD, WR and CAPTURE modes; dump.txt is left in build/demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
cd "$root"
bash scripts/build.sh build
demo="$root/build/demo"
mkdir -p "$demo"
build/emu/vextrel_emu --port 0 --seconds 600 >"$demo/emu.out" &
emu_pid=$!
trap 'kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^PORT ' "$demo/emu.out" 2>/dev/null && break
  sleep 0.1
done
port=$(awk '/^PORT /{print $2; exit}' "$demo/emu.out")
[ -n "$port" ] || { echo "the emulator did not start" >&2; exit 1; }
sed "s/port = 53533;/port = $port;/" examples/emulator.cfg >"$demo/emulator.cfg"
echo "emulator listening on 127.0.0.1:$port"
export VEXTREL="${VEXTREL:-$root/build/plugins}"
cd "$demo"
tool="$root/build/tool/queltbasic_test"
"$tool" emulator.cfg RD 0 0xA
"$tool" emulator.cfg WR 0x14 0xBEEF
"$tool" emulator.cfg CAPTURE TDIFF LONG
echo "dump.txt: $(wc -l <dump.txt) samples in $demo/dump.txt"
