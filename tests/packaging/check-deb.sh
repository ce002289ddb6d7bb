#!/usr/bin/env bash
# Builds the Debian package from this build tree, unpacks it, and checks that a
# desktop finds everything in it and that the packaged program opens its window.
#   check-deb.sh <build-dir> <app-id> <version> <icon.svg> <icon size>...
set -euo pipefail

build_dir=$1 app_id=$2 version=$3 icon_svg=$4
shift 4
icon_sizes=("$@")
here=$(cd "$(dirname "$0")" && pwd)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quellix-deb.XXXXXX")
finish() {
    if ((failures == 0)); then
        rm -rf "$scratch"
    else
        echo "scratch files kept in $scratch" >&2
    fi
}
trap finish EXIT

# --- the package and its control fields
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" \
    >"$scratch/cpack.log" 2>&1 </dev/null; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack did not make the package" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/quellix_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
    echo "FAIL: no $(basename "$deb"); cpack made:" >&2
    ls "$scratch/out" >&2
    exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quellix ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Section) == graphics ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == *@* ]] || fail "Maintainer '$(field Maintainer)' has no address"
[[ -n $(field Description) ]] || fail "no Description"

# Package names in a relation field, without versions, one per line.
relation_names() { field "$1" | sed 's/[,|]/\n/g' | sed 's/(.*//; s/[[:space:]]//g' | sed '/^$/d'; }
depends=$(relation_names Depends)
# The plugins, drivers and codec libraries loaded at run time, and libraries
# only dpkg-shlibdeps would have found in the binary.
for pkg in qt6-qpa-plugins libgl1-mesa-dri libegl1 libegl-mesa0 libqt6widgets6 zlib1g libpng16-16 libjpeg62-turbo libwebp7 libwebpdemux2 libwebpmux3 libtiff6 libdeflate0 libgif7 libexif12 liblcms2-2 libc6; do
    grep -qx "$pkg" <<<"$depends" || fail "Depends lacks $pkg: $(field Depends)"
done
grep -qx qt6-wayland <<<"$(relation_names Recommends)" ||
    fail "Recommends lacks qt6-wayland: '$(field Recommends)'"

# --- where the files land
root=$scratch/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share
desktop=$share/applications/$app_id.desktop
metainfo=$share/metainfo/$app_id.metainfo.xml

expected=(
    usr/bin/quellix
    usr/lib/quellix/quellix-window.so
    "usr/share/applications/$app_id.desktop"
    "usr/share/metainfo/$app_id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    usr/share/doc/quellix/copyright
    usr/share/man/man1/quellix.1.gz
)
for size in "${icon_sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $actual != "$wanted" ]]; then
    fail "package contents differ from the expected list (< missing, > unexpected):"
    diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]' >&2 || true
fi

if ! [[ -x $root/usr/bin/quellix ]] || ! file -b "$root/usr/bin/quellix" | grep -q '^ELF'; then
    fail "usr/bin/quellix is not an executable ELF file"
fi

cmp -s "$icon_svg" "$share/icons/hicolor/scalable/apps/$app_id.svg" ||
    fail "the scalable icon differs from $icon_svg"

# Width and height from the PNG signature and IHDR chunk, which open every PNG.
png_size() {
    local -a b
    read -r -a b < <(od -An -v -tu1 -N24 "$1" | tr -s ' \n' '  ')
    ((${#b[@]} == 24)) || return 1
    [[ "${b[*]:0:8}" == "137 80 78 71 13 10 26 10" && "${b[*]:12:4}" == "73 72 68 82" ]] || return 1
    echo "$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]))x$(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))"
}
for size in "${icon_sizes[@]}"; do
    png=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [[ -f $png ]] || continue # already reported as missing
    got=$(png_size "$png") || { fail "$png is not a PNG"; continue; }
    [[ $got == "${size}x${size}" ]] || fail "$png is $got, not ${size}x${size}"
    colours=$(convert "$png" -format '%k' info:) || colours=0
    ((colours > 1)) || fail "$png is a single colour"
done

# --- launcher and AppStream metadata, as a desktop and a software centre read them
if [[ -f $desktop ]]; then
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
    if [[ -z $out ]]; then echo "desktop-file-validate: clean"; else fail "desktop-file-validate: $out"; fi
    grep -qx 'Exec=quellix %f' "$desktop" || fail "launcher's Exec is not 'quellix %f': $(grep '^Exec=' "$desktop")"
    grep -qx 'MimeType=image/bmp;image/x-bmp;image/x-ms-bmp;image/png;image/jpeg;image/webp;image/tiff;image/gif;' "$desktop" ||
        fail "launcher does not open every kind of picture: $(grep '^MimeType=' "$desktop")"
    grep -qx "Icon=$app_id" "$desktop" || fail "launcher's Icon is not $app_id"
    grep -q '^Categories=\(.*;\)\?Graphics;' "$desktop" || fail "launcher is not in Graphics"
fi
if [[ -f $metainfo ]]; then
    out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) ||
        fail "appstreamcli validate failed: $out"
    grep -E '^ *[EW]:' <<<"$out" && fail "appstreamcli validate reported errors or warnings"
    echo "appstreamcli validate: $(tail -n1 <<<"$out")"
    # The tree check also follows the launchable to the installed desktop file.
    out=$(appstreamcli validate-tree --no-net --no-color "$root/usr" 2>&1) ||
        fail "appstreamcli validate-tree failed: $out"
    grep -E '^ *[EW]:' <<<"$out" && fail "appstreamcli validate-tree reported errors or warnings"
    grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
    for type in image/bmp image/x-bmp image/x-ms-bmp image/png image/jpeg image/webp image/tiff image/gif; do
        grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "metainfo does not list $type"
    done
    grep -q 'Built-in photograph: Picos de Europa by Aitzol Berasategi, CC BY 4.0' "$metainfo" ||
        fail "metainfo does not credit the photograph"
fi
# --- the manual page, from the same text as --help
man_page=$root/usr/share/man/man1/quellix.1.gz
if [[ -f $man_page ]]; then
    zcat "$man_page" | grep -q '^\.TH QUELLIX "1"' || fail "the manual page has no title line"
    zcat "$man_page" | grep -q 'output\\-dir' || fail "the manual page lacks --output-dir"
    for section in '"KEYS IN THE WINDOW"' '"EXIT STATUS"' FILES EXAMPLES; do
        zcat "$man_page" | grep -q "^\.SH $section\$" || fail "the manual page lacks $section"
    done
    lint=$(zcat "$man_page" | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l - 2>&1 >/dev/null) ||
        fail "man cannot read the manual page"
    [[ -z $lint ]] || fail "man warns about the manual page: $lint"
fi
grep -q 'Aitzol Berasategi' "$root/usr/share/doc/quellix/copyright" 2>/dev/null ||
    fail "copyright file does not credit the photograph"

# --- the packaged program on a display of its own
if [[ -x $root/usr/bin/quellix ]]; then
    xvfb-run -a -e "$scratch/xvfb.log" -s "-screen 0 1280x1024x24" \
        bash "$here/run-window.sh" "$root/usr/bin/quellix" "$scratch" </dev/null ||
        fail "the packaged program did not run properly (see above)"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package $(basename "$deb") checked"
