#!/usr/bin/env bash
# Makes the Debian package from a finished build, unpacks it into a folder
# of its own and checks it as a user's system and Debian's tools would see
# it: its name, fields and files, the desktop entry, the AppStream file, the
# manual page, the changelog and copyright file, lintian, and the program.
# Changes nothing outside its temporary folder.
#
#   debian_package_test.sh BUILD_DIR APP_ID LANG_DIR
set -euo pipefail
build=$1 app_id=$2 lang_dir=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# expect_eq WHAT ACTUAL EXPECTED
expect_eq() {
    [[ $2 == "$3" ]] || fail "$1: got [$2], expected [$3]"
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
}
shopt -s nullglob
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 ]] || {
    echo "FAIL: cpack made ${#debs[@]} packages: ${debs[*]}" >&2
    exit 1
}
deb=${debs[0]}

# The control fields, with what dpkg-shlibdeps found in the binary.
field() { dpkg-deb --field "$deb" "$1"; }
version=$(field Version)
arch=$(dpkg --print-architecture)
expect_eq "package file name" "$(basename "$deb")" "do-devovu_${version}_${arch}.deb"
expect_eq "Package" "$(field Package)" do-devovu
expect_eq "Architecture" "$(field Architecture)" "$arch"
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+-[0-9]+$ ]] || fail "Version $version isn't upstream-release"
depends=$(field Depends)
for dep in 'libc6 (>= ' 'libstdc++6 (>= ' 'libcurl4 (>= ' 'libssl3 (>= ' 'libarchive13'; do
    [[ $depends == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
[[ $(field Recommends) == chromium* ]] || fail "Recommends doesn't name a browser: $(field Recommends)"
[[ $(field Maintainer) =~ ^.+\ \<[^@\ ]+@[^@\ ]+\>$ ]] || fail "Maintainer isn't 'name <address>': $(field Maintainer)"
[[ -n $(field Description) ]] || fail "no Description"

# Every file and folder, with its mode and owner.
dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' | sort -k3 >"$work/contents"
{
    for dir in ./usr/ ./usr/bin/ ./usr/share/ ./usr/share/applications/ ./usr/share/bash-completion/ \
        ./usr/share/bash-completion/completions/ ./usr/share/doc/ ./usr/share/doc/do-devovu/ \
        ./usr/share/fish/ ./usr/share/fish/vendor_completions.d/ ./usr/share/icons/ ./usr/share/icons/hicolor/ \
        ./usr/share/lintian/ ./usr/share/lintian/overrides/ \
        ./usr/share/man/ ./usr/share/man/man1/ ./usr/share/metainfo/ ./usr/share/zsh/ \
        ./usr/share/zsh/vendor-completions/ ./usr/share/icons/hicolor/scalable/ \
        ./usr/share/icons/hicolor/scalable/apps/; do
        echo "drwxr-xr-x root/root $dir"
    done
    echo "-rwxr-xr-x root/root ./usr/bin/do-devovu"
    for file in "applications/$app_id.desktop" bash-completion/completions/do-devovu \
        doc/do-devovu/changelog.Debian.gz doc/do-devovu/copyright fish/vendor_completions.d/do-devovu.fish \
        "icons/hicolor/scalable/apps/$app_id.svg" lintian/overrides/do-devovu man/man1/do-devovu.1.gz \
        "metainfo/$app_id.metainfo.xml" \
        zsh/vendor-completions/_do-devovu; do
        echo "-rw-r--r-- root/root ./usr/share/$file"
    done
    for size in 16 24 32 48 64 128 256 512; do
        echo "drwxr-xr-x root/root ./usr/share/icons/hicolor/${size}x$size/"
        echo "drwxr-xr-x root/root ./usr/share/icons/hicolor/${size}x$size/apps/"
        echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    done
} | sort -k3 >"$work/expected"
diff -u "$work/expected" "$work/contents" >&2 || fail "the package's files differ from the list above"

root=$work/root
dpkg-deb --extract "$deb" "$root"
usr=$root/usr/share

# The program itself runs, and is the packaged version.
expect_eq "do-devovu --version" "$("$root/usr/bin/do-devovu" --version)" "DO Devovu ${version%-*}"

# Icons: the square logo mark, drawn at each size.
svg=$usr/icons/hicolor/scalable/apps/$app_id.svg
[[ $(cat "$svg") =~ viewBox=\"0\ 0\ ([0-9.]+)\ ([0-9.]+)\" && ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]] ||
    fail "the scalable icon isn't square: $(head -c 200 "$svg")"
for size in 16 24 32 48 64 128 256 512; do
    info=$(file -b "$usr/icons/hicolor/${size}x$size/apps/$app_id.png")
    [[ $info == "PNG image data, $size x $size,"* ]] || fail "icon ${size}x$size: $info"
done

# The desktop entry: valid, ours, and in every language of the window.
desktop=$usr/applications/$app_id.desktop
validation=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $validation"
grep -E '(error|warning):' <<<"$validation" && fail "desktop-file-validate complains"
for line in 'Type=Application' 'Name=DO Devovu' 'Exec=do-devovu' "Icon=$app_id" 'Terminal=false' \
    'Categories=Network;Development;' "StartupWMClass=$app_id"; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
done
grep -q '^Comment=.\{20,\}' "$desktop" || fail "the desktop entry has no Comment"
dictionaries=("$lang_dir"/*.json)
[[ ${#dictionaries[@]} -ge 20 ]] || fail "only ${#dictionaries[@]} dictionaries in $lang_dir"
for dictionary in "${dictionaries[@]}"; do
    lang=$(basename "$dictionary" .json)
    grep -q "^Comment\[$lang\]=.\{20,\}" "$desktop" || fail "the desktop entry has no Comment[$lang]"
done

# AppStream, on its own and with the desktop entry and icons it names.
metainfo=$usr/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/appstream" 2>&1 || {
    cat "$work/appstream" >&2
    fail "appstreamcli validate"
}
appstreamcli validate-tree --no-net "$root" >"$work/appstream-tree" 2>&1 || {
    cat "$work/appstream-tree" >&2
    fail "appstreamcli validate-tree"
}
grep -qF "<id>$app_id</id>" "$metainfo" || fail "the AppStream id isn't $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the AppStream file doesn't launch $app_id.desktop"
grep -qF "<release version=\"${version%-*}\"" "$metainfo" || fail "the AppStream file has no release ${version%-*}"

# The manual page renders without a warning and says what it must.
man_page=$usr/man/man1/do-devovu.1.gz
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$man_page" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "man warns: $warnings"
rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$man_page" 2>/dev/null)
for text in SYNOPSIS COMMANDS OPTIONS ENVIRONMENT FILES 'EXIT STATUS' EXAMPLES LV_TUNNEL_HOME \
    LV_TUNNEL_NO_WINDOW 'servers add' 'servers remove' 'servers names' --host --name --server --account \
    "DO Devovu ${version%-*}"; do
    [[ $rendered == *"$text"* ]] || fail "the manual page doesn't mention $text"
done

# Compressed files carry no time stamp, so the same build gives the same package.
for gz in "$man_page" "$usr/doc/do-devovu/changelog.Debian.gz"; do
    expect_eq "time stamp in $(basename "$gz")" "$(od -An -tu4 -j4 -N4 "$gz" | tr -d ' ')" 0
done
zcat "$usr/doc/do-devovu/changelog.Debian.gz" >"$work/changelog"
expect_eq "the changelog's version" "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" "$version"

copyright=$usr/doc/do-devovu/copyright
expect_eq "copyright format" "$(head -1 "$copyright")" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
for text in 'Upstream-Name: DO Devovu' 'License: OFL-1.1' 'License: Expat' Inter 'JetBrains Mono' Preact \
    qrcode-generator; do
    grep -qF "$text" "$copyright" || fail "the copyright file doesn't name $text"
done

# Each shell reads its completion.
bash -n "$usr/bash-completion/completions/do-devovu" || fail "bash can't read its completion"
zsh -n "$usr/zsh/vendor-completions/_do-devovu" || fail "zsh can't read its completion"
fish --no-execute "$usr/fish/vendor_completions.d/do-devovu.fish" || fail "fish can't read its completion"

# lintian: no error or warning, and an override only with its reason on the
# line before it.
overrides=$root/usr/share/lintian/overrides/do-devovu
if [[ -f $overrides ]]; then
    awk 'NF && !/^#/ && prev !~ /^# ./ { print FILENAME ":" FNR ": no reason: " $0; bad = 1 }
         { prev = $0 } END { exit bad }' "$overrides" >&2 || fail "an override without its reason"
fi
lintian_options=(--fail-on error,warning --display-info --tag-display-limit 0)
[[ $(id -u) -eq 0 ]] && lintian_options+=(--allow-root)
if ! lintian "${lintian_options[@]}" "$deb" >"$work/lintian" 2>&1; then
    cat "$work/lintian" >&2
    fail "lintian"
fi
grep -E '^[EW]: ' "$work/lintian" >&2 && fail "lintian reports errors or warnings"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "do-devovu package $version: all checks passed"
