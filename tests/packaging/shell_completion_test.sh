#!/usr/bin/env bash
# The shell completion of bash, zsh and fish, typed at as a person would,
# with the program on the PATH and a data folder of saved servers: the
# commands, the options and the servers' names, and a name that holds shell
# syntax is offered, never run.
#
#   shell_completion_test.sh COMPLETION_DIR PROGRAM
set -euo pipefail
completion_dir=$(realpath "$1")
program=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/data"
ln -s "$program" "$work/bin/do-devovu"
export PATH=$work/bin:$PATH HOME=$work/home LV_TUNNEL_HOME=$work/data
cat >"$work/data/servers.json" <<EOF
[
  {"id": "s1", "name": "office", "url": "https://api.example.com/v1"},
  {"id": "s2", "name": "my lab", "url": "https://api.lab.example/v1"},
  {"id": "s3", "name": "\$(touch $work/ran)", "url": "https://api.x.example/v1"},
  {"id": "s4", "name": "~root", "url": "https://api.r.example/v1"},
  {"id": "s5", "name": "a\$b it's \\"st*r\\"", "url": "https://api.q.example/v1"}
]
EOF
ran=$work/ran

failures=0
# check SHELL LINE EXPECTED...: what SHELL offers for LINE, in any order.
check() {
    local shell=$1 line=$2
    shift 2
    local offered
    case $shell in
        bash) offered=$(bash "$here/complete.bash" "$completion_dir/do-devovu.bash" "$line") ;;
        zsh) offered=$(timeout 30 zsh -f "$here/complete.zsh" "$completion_dir" "$line") ;;
        fish)
            offered=$(fish --no-config -c 'set -p fish_complete_path $argv[1]; complete -C $argv[2]' \
                "$completion_dir" "$line" | cut -f1)
            ;;
    esac
    offered=$(sort <<<"$offered")
    local expected
    expected=$(if (($#)); then printf '%s\n' "$@" | sort; fi)
    if [[ $offered != "$expected" ]]; then
        echo "FAIL: $shell, '$line': offered [${offered//$'\n'/, }], expected [${expected//$'\n'/, }]" >&2
        failures=$((failures + 1))
    fi
}

# fish_literal LINE EXPECTED...: what fish puts on the command line for
# LINE, each word read back by fish itself, is exactly EXPECTED.
fish_literal() {
    local line=$1 word
    shift
    local read_back=()
    while IFS= read -r word; do
        read_back+=("$(fish --no-config -c "printf '%s\n' $word")")
    done < <(fish --no-config -c 'set -p fish_complete_path $argv[1]; complete -C --escape $argv[2]' \
        "$completion_dir" "$line" | cut -f1)
    local got expected
    got=$(if ((${#read_back[@]})); then printf '%s\n' "${read_back[@]}" | sort; fi)
    expected=$(if (($#)); then printf '%s\n' "$@" | sort; fi)
    if [[ $got != "$expected" ]]; then
        echo "FAIL: fish, '$line': inserts [${got//$'\n'/, }], expected [${expected//$'\n'/, }]" >&2
        failures=$((failures + 1))
    fi
}

plain_names=(office 'my lab' "\$(touch $work/ran)" "a\$b it's \"st*r\"")
# As bash and zsh put them on the command line; fish quotes them as it
# inserts them, and never offers a name that starts with "~" where that
# "~" would stand bare (see do-devovu.fish).
bash_names=()
for name in "${plain_names[@]}" '~root'; do bash_names+=("$(printf '%q' "$name")"); done
fish_names=("${plain_names[@]}")

for shell in bash zsh fish; do
    names=("${bash_names[@]}")
    [[ $shell == fish ]] && names=("${fish_names[@]}")
    check "$shell" 'do-devovu ' help servers version
    check "$shell" 'do-devovu se' servers
    check "$shell" 'do-devovu servers ' add names remove
    check "$shell" 'do-devovu --name x servers ' add names remove
    check "$shell" 'do-devovu servers remove ' "${names[@]}"
    check "$shell" 'do-devovu servers remove o' office
    check "$shell" 'do-devovu 8080 --server ' "${names[@]}"
    check "$shell" 'do-devovu servers add example.com lv_x '
    check "$shell" 'do-devovu 8080 '
    check "$shell" 'do-devovu 8080 --name '
    check "$shell" 'do-devovu 8080 --allow '
    check "$shell" 'do-devovu 8080 --for 2h --server ' "${names[@]}"
done
check bash 'do-devovu 8080 --server=o' office
check zsh 'do-devovu 8080 --server=o' office
check fish 'do-devovu 8080 --server=o' --server=office
check bash 'do-devovu 8080 --' --allow --allow-anyone --for --help --host --name --no-password --no-rewrite --password --password-file --server --until-stopped --version
check bash 'do-devovu servers --' --account --help --name
check zsh 'do-devovu 8080 --h' --help --host
check zsh 'do-devovu 8080 --u' --until-stopped
check fish 'do-devovu 8080 --' --allow --allow-anyone --for --help --host --name --no-password --no-rewrite --password --password-file --server --until-stopped --version
check fish 'do-devovu servers --' --account --help --name --version

fish_literal 'do-devovu servers remove ' "${plain_names[@]}"
fish_literal 'do-devovu 8080 --server ' "${plain_names[@]}"
fish_literal 'do-devovu servers remove \~' '~root'
fish_literal "do-devovu servers remove '~" '~root'
fish_literal 'do-devovu servers remove "~' '~root'
fish_literal 'do-devovu 8080 --server=~' '--server=~root'
fish_literal 'do-devovu servers remove m' 'my lab'

[[ ! -e $ran ]] || {
    echo "FAIL: completing ran a saved server's name" >&2
    failures=$((failures + 1))
}
if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "bash, zsh and fish complete do-devovu"
