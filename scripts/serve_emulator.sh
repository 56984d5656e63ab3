# Sourced by the demo scripts: start_emulator OUT_FILE [vextrel_emu options...] serves a system
# on a free port of 127.0.0.1 for at most 600 s and sets $port and $emu_pid; stop_emulator ends
# it (also on exit).
emu_pid=
stop_emulator() {
  [ -n "$emu_pid" ] || return 0
  kill "$emu_pid" 2>/dev/null || true
  wait "$emu_pid" 2>/dev/null || true
  emu_pid=
}
start_emulator() {
  local out=$1
  shift
  build/emu/vextrel_emu --port 0 --seconds 600 "$@" >"$out" &
  emu_pid=$!
  trap stop_emulator EXIT
  for _ in $(seq 100); do
    grep -q '^PORT ' "$out" 2>/dev/null && break
    sleep 0.1
  done
  port=$(awk '/^PORT /{print $2; exit}' "$out")
  [ -n "$port" ] || { echo "the emulator did not start" >&2; exit 1; }
}
