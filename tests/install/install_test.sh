#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR VERSION LIBDIR PYTHON (see CMakeLists.txt beside it)
set -euo pipefail
build=$1 src=$2 version=$3 libdir_name=$4 python=$5
major=${version%%.*}
work=$(mktemp -d)
emu_pid=
cleanup() {
  if [ -n "$emu_pid" ]; then kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# expect TEXT FILE: FILE holds the line TEXT (fixed string).
expect() { grep -qF -- "$1" "$2" || { cat "$2"; fail "'$1' not in $2"; }; }
# Nothing below may find the build tree's libraries or programs by accident.
unset LD_LIBRARY_PATH VEXTREL VEXTREL_PLUGINS VEXTREL_LIBRARY VEXTREL_EMU PKG_CONFIG_PATH

prefix=$work/prefix
libdir=$prefix/$libdir_name
echo "== cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

echo "== libraries with versioned sonames, every public header, the version header"
for lib in quelt vextrel; do
  readelf -d "$libdir/lib$lib.so.$version" >"$work/$lib.dyn"
  expect "Library soname: [lib$lib.so.$major]" "$work/$lib.dyn"
  [ "$(readlink "$libdir/lib$lib.so")" = "lib$lib.so.$major" ] || fail "lib$lib.so link"
done
for header in "$src"/quelt/include/quelt/*.h "$src"/libvextrel/include/vextrel/*.h; do
  dir=$(basename "$(dirname "$header")")
  cmp -s "$header" "$prefix/include/$dir/$(basename "$header")" || fail "$dir/$(basename "$header") not installed"
done
expect "#define VEXTREL_VERSION_STRING \"$version\"" "$prefix/include/vextrel/version.h"
if grep -rlF "$build" "$prefix" --include='*.cmake' --include='*.pc' >"$work/leaks"; then
  cat "$work/leaks"; fail "installed files name the build tree"
fi

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion quelt)" = "$version" ] || fail "quelt.pc version"
[ "$(pkg-config --modversion vextrel)" = "$version" ] || fail "vextrel.pc version"
pkg-config --libs vextrel >"$work/libs"
for l in -lvextrel -lquelt -lconfig; do expect "$l" "$work/libs"; done
[ "$(pkg-config --variable=plugindir vextrel)" -ef "$libdir/vextrel/plugin/linux" ] || fail "plugindir"

echo "== the README's C consumer, built with pkg-config"
mkdir "$work/c" && cp "$src/examples/use/read_register.c" "$work/c/"
(cd "$work/c" && cc read_register.c $(pkg-config --cflags --libs vextrel) -o read_register)

echo "== the README's CMake consumer, built with find_package"
cp -r "$src/examples/use/cmake" "$work/cmake"
(cd "$work/cmake" && cmake -S . -B build -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" &&
  cmake --build build >>"$work/cmake.log") || { cat "$work/cmake.log"; fail "CMake consumer"; }

echo "== the installed emulator"
"$prefix/bin/vextrel_emu" --port 0 --seconds 120 >"$work/emu.out" 2>&1 &
emu_pid=$!
for _ in $(seq 100); do
  grep -q '^PORT ' "$work/emu.out" && break
  sleep 0.1
done
port=$(awk '/^PORT /{print $2; exit}' "$work/emu.out")
[ -n "$port" ] || { cat "$work/emu.out"; fail "the emulator did not start"; }
config=$work/emulator.cfg
sed "s/port = 53533;/port = $port;/" "$prefix/share/doc/vextrel/examples/emulator.cfg" >"$config"
expect "port = $port;" "$config"

# The system open requires VEXTREL, the installation's directory that vextrel.pc names.
export VEXTREL=$(pkg-config --variable=vextrel_home vextrel)

echo "== C consumer"
LD_LIBRARY_PATH=$libdir "$work/c/read_register" "$config" >"$work/c.out" 2>&1 || { cat "$work/c.out"; fail "C consumer"; }
expect "register 6: 0x18000 (E_VEXTREL_OK)" "$work/c.out"

echo "== CMake consumer"
"$work/cmake/build/write_register" "$config" >"$work/cmake.out" 2>&1 || { cat "$work/cmake.out"; fail "CMake consumer"; }
expect "$version E_VEXTREL_OK: register 0x14 = 0xbeef" "$work/cmake.out"

echo "== installed tool with the installed sample plugin"
printf 'plugin_list = ( "sample_plugin" );\n' | cat "$config" - >"$work/plugin.cfg"
"$prefix/bin/queltbasic_test" "$work/plugin.cfg" RD 6 6 \
  >"$work/tool.out" 2>&1 || { cat "$work/tool.out"; fail "installed tool"; }
expect "sample_plugin: init" "$work/tool.out"
expect "+1.50000000" "$work/tool.out"

echo "== installed Python package, finding the installed library, emulator and VEXTREL by itself"
env -u VEXTREL PYTHONPATH=$libdir/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 "$python" \
  "$src/examples/use/read_register.py" >"$work/python.out" 2>&1 || { cat "$work/python.out"; fail "Python"; }
expect "0xbeef 0x18000 32767" "$work/python.out"
echo "== installed address-map example, its maps beside it"
env -u VEXTREL PYTHONPATH=$libdir/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 "$python" \
  "$prefix/share/doc/vextrel/examples/regmap/named_registers.py" >"$work/regmap.out" 2>&1 ||
  { cat "$work/regmap.out"; fail "address-map example"; }
expect "0x51 5" "$work/regmap.out"
expect "uart1.line.config    0x0054 0x0" "$work/regmap.out"
echo "== embedding with add_subdirectory needs no GoogleTest (configure only)"
mkdir "$work/embed"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(embed C CXX)\nadd_subdirectory(%s vextrel)\n' \
  "$src" >"$work/embed/CMakeLists.txt"
cmake -S "$work/embed" -B "$work/embed/build" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$work/embed.log" 2>&1 || { cat "$work/embed.log"; fail "embedding"; }
if grep -q 'add_test\|tests/' "$work/embed/build/vextrel/CTestTestfile.cmake" 2>/dev/null; then
  fail "an embedding project got the tests"
fi
echo "install test passed"
