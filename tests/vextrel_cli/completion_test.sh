#!/usr/bin/env bash
# The bash completion of vextrel: each case is a command line being typed and the words the
# completion must offer for its last word.
set -u
source "$1"
failures=0
offer() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vextrel
    local got=" ${COMPREPLY[*]} "
    for word in $expected; do
        if [[ $got != *" $word "* ]]; then
            echo "FAIL: '${COMP_WORDS[*]}' offers [${COMPREPLY[*]}], not '$word'"
            failures=$((failures + 1))
        fi
    done
}
cd "$(mktemp -d)" && touch system.cfg design.regs top.bit top.rbf notes.txt health.jsonl
offer "up down check modules reg clocks load status" vextrel ""
offer "modules" vextrel mo
offer "--dry-run --progress --step --override-temperature" vextrel up system.cfg --
offer "0 1 2 cac" vextrel up --step ""
offer "system.cfg" vextrel check sys
offer "--json" vextrel modules system.cfg --j
offer "read write dump --map --at --json" vextrel reg system.cfg ""
offer "design.regs" vextrel reg system.cfg --map des
offer "01-00" vextrel reg system.cfg --at ""
offer "--json" vextrel clocks system.cfg --
offer "TA1 TC3" vextrel load system.cfg ""
offer "top.bit top.rbf" vextrel load system.cfg TA1 ""
offer "avst fpp" vextrel load system.cfg TA1 top.rbf --interface ""
offer "--progress --interface" vextrel load system.cfg TA1 top.bit --
# A bitstream is offered, other files are not.
COMP_WORDS=(vextrel load system.cfg TA1 "") COMP_CWORD=4 COMPREPLY=()
_vextrel
[[ " ${COMPREPLY[*]} " == *" notes.txt "* ]] && echo "FAIL: load offers notes.txt" && failures=$((failures + 1))
offer "--json --watch --log" vextrel status system.cfg --
offer "health.jsonl" vextrel status system.cfg --log hea
[[ $failures -eq 0 ]] && echo "completion: all cases pass" || exit 1
