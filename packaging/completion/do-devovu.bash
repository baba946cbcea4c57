# bash completion for do-devovu: its commands, its options and the names of
# the saved servers (from "do-devovu servers names", which only reads).

_do_devovu_servers() {
    local name names
    mapfile -t names < <("$1" servers names 2>/dev/null)
    # The names are matched here, not by compgen -W, which would expand
    # whatever a name holds.
    for name in "${names[@]}"; do
        [[ $name == "$2"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
    done
}

_do_devovu() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --server | -server)
            _do_devovu_servers "$1" "$cur"
            return
            ;;
        --host | -host | --name | -name | --account | -account | --allow | -allow | --for | -for)
            return
            ;;
        --password-file | -password-file)
            _filedir
            return
            ;;
    esac

    # The words before the cursor that aren't options or their values.
    local i word positional=()
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        case $word in
            --host | -host | --name | -name | --server | -server | --account | -account | --allow | -allow | \
                --for | -for | --password-file | -password-file) ((i++)) ;;
            -*) ;;
            *) positional+=("$word") ;;
        esac
    done

    if [[ $cur == -* ]]; then
        if [[ ${positional[0]-} == servers ]]; then
            COMPREPLY=($(compgen -W '--name --account --help' -- "$cur"))
        else
            COMPREPLY=($(compgen -W '--host --name --server --password --password-file --allow --for --no-password --allow-anyone --until-stopped --no-rewrite --help --version' -- "$cur"))
        fi
        return
    fi

    case ${#positional[@]} in
        0) COMPREPLY=($(compgen -W 'servers help version' -- "$cur")) ;;
        1) [[ ${positional[0]} == servers ]] && COMPREPLY=($(compgen -W 'add remove names' -- "$cur")) ;;
        2) [[ ${positional[0]} == servers && ${positional[1]} == remove ]] && _do_devovu_servers "$1" "$cur" ;;
    esac
}
complete -F _do_devovu do-devovu
