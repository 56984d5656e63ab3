# bash completion for vextrel: subcommands, their options, configuration and map files.
_vextrel() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local sub=${COMP_WORDS[1]} opts
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "up down check modules reg clocks load status --help" -- "$cur"))
        return
    fi
    case $prev in
        --map) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --at) COMPREPLY=($(compgen -W "01-00" -- "$cur")); return ;;
        --step) COMPREPLY=($(compgen -W "0 1 2 cac" -- "$cur")); return ;;
        --override-temperature | --watch) return ;;
        --interface) COMPREPLY=($(compgen -W "avst fpp" -- "$cur")); return ;;
        --log) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    case $sub in
        up) opts="--dry-run --progress --override-temperature --set-provides-pvio
                  --allow-empty-fm-sites --step --help" ;;
        down | check) opts="--help" ;;
        modules) opts="--json --help" ;;
        reg) opts="--map --at --json --help read write dump" ;;
        clocks) opts="--json --help" ;;
        load) opts="--progress --interface --help" ;;
        status) opts="--json --watch --log --help" ;;
        *) return ;;
    esac
    if [[ $sub == load && $cur != -* && $COMP_CWORD -ge 3 ]]; then
        # CONFIG SITE BITSTREAM: a site name, then a bitstream file.
        if [[ $COMP_CWORD -eq 3 ]]; then
            COMPREPLY=($(compgen -W "TA1 TC1 TA3 TC3 FA1 FB1 FA2 FB2" -- "$cur"))
        else
            local ext
            for ext in bit bin rbf; do COMPREPLY+=($(compgen -f -X "!*.$ext" -- "$cur")); done
            COMPREPLY+=($(compgen -d -- "$cur"))
        fi
    elif [[ $cur == -* || $sub == reg && $COMP_CWORD -gt 2 ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -X '!*.cfg' -- "$cur") $(compgen -d -- "$cur"))
    fi
}
complete -F _vextrel vextrel
