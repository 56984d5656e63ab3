#!/usr/bin/env bash
# Builds everything, starts the emulator on a free loopback port and runs the demo against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
cd "$root"
bash scripts/build.sh build
work=$(mktemp -d)
trap 'kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
build/emu/vextrel_emu --port 0 --seconds 600 >"$work/emu.out" &
emu_pid=$!
for _ in $(seq 100); do
  grep -q '^PORT ' "$work/emu.out" 2>/dev/null && break
  sleep 0.1
done
port=$(awk '/^PORT /{print $2; exit}' "$work/emu.out")
[ -n "$port" ] || { echo "the emulator did not start" >&2; exit 1; }
cat >"$work/system.cfg" <<CFG
backend = "tcp";
backends = { tcp = { ipaddr = "127.0.0.1"; port = $port; }; };
CFG
echo "emulator listening on 127.0.0.1:$port"
build/examples/quelt_demo "$work/system.cfg"
