#!/usr/bin/env bash
# Builds the Windows zip and installer of a cross-built tree with cpack and
# checks them: the zip's file list, its third-party notices against the
# build tree's component list and the SDK's sources, that a DLL of no known
# component stops the notices, the source archive beside the packages, the
# bills of materials beside them against the zip's files and the component
# list (and, once installed, the installer's against the installed files), that
# every DLL a shipped binary imports is
# shipped or is part of Windows, that no build-machine path is in any shipped
# file, the executable's subsystem and version resource; then installs the
# installer into a Wine prefix of its own, starts the launcher from the
# Start-menu shortcut, closes it, uninstalls and checks that the prefix's
# files and registry are as they were before the install. While the launcher
# runs, the installer and the uninstaller must refuse and change nothing; a
# file held open by another program must leave the uninstall to the next
# restart, with the launcher still listed until then.
#
#   check_windows.sh --build-dir DIR --work-dir DIR --version X.Y.Z --host HOST
#                    --manifest-path PATH
#                    --sdk DIR --system-dlls DIR --winwindow EXE --winshell EXE
#                    --winlock EXE --runtime-dirs DIR[:DIR...]
#
# Runs on a virtual X server (xvfb-run) for the shortcut's window.
set -euo pipefail

source "$(dirname "$0")/checks.sh"
options "--build-dir DIR" "--work-dir DIR" "--version X.Y.Z" "--host HOST" "--manifest-path PATH" \
    "--sdk DIR" "--system-dlls DIR" "--winwindow EXE" "--winshell EXE" "--winlock EXE" \
    "--runtime-dirs DIR[:DIR...]" -- "$@"

base=orlenna-launcher-$version-win64
product="Orlenna Games Launcher"
objdump=x86_64-w64-mingw32-objdump
rm -rf "$work_dir"
mkdir -p "$work_dir"

echo "--- cpack"
logged "$work_dir/cpack.log" cpack --config "$build_dir/CPackConfig.cmake" -B "$work_dir/out"
packages=$(cd "$work_dir/out" && ls -- *.zip *.exe 2>/dev/null | sort | tr '\n' ' ')
check "a zip and an installer named $base (got: $packages)" \
    test "$packages" = "$base.exe $base.zip "
zip=$work_dir/out/$base.zip
installer=$work_dir/out/$base.exe
[ -f "$zip" ] && [ -f "$installer" ] || exit 1

echo "--- the zip"
# The folder a player unpacks: the program, the DLLs it loads, the two Qt
# plugins. A DLL that comes or goes is a change to the release: say so here.
expected_files="$base/Qt6Core.dll
$base/Qt6Gui.dll
$base/Qt6Widgets.dll
$base/THIRD-PARTY-NOTICES.txt
$base/libcurl.dll
$base/libgcc_s_seh-1.dll
$base/libstdc++-6.dll
$base/libwinpthread-1.dll
$base/orlenna-launcher.exe
$base/platforms/qwindows.dll
$base/styles/qwindowsvistastyle.dll"
files=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)
if [ "$files" = "$expected_files" ]; then
    pass "the zip holds one folder, $base, with exactly the expected files"
else
    fail "the zip's files differ from the expected ones:"
    diff <(echo "$expected_files") <(echo "$files") >&2 || true
fi
unpacked=$work_dir/zip
unzip -q "$zip" -d "$unpacked"
folder=$unpacked/$base

echo "--- third-party notices"
components=$build_dir/third-party/components.json
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
check "the build tree holds the component list, $components" test -f "$components"
python3 "$(dirname "$0")/check_notices.py" "$folder" "$components" "$sdk" "$runtime_dirs" \
    || failures=$((failures + 1))
# A DLL that the deployment picks up and that no component accounts for
# must stop the notices, wherever it lies in the folder.
planted=$work_dir/planted
cp -r "$folder" "$planted"
rm "$planted/THIRD-PARTY-NOTICES.txt"
cp "$system_dlls/version.dll" "$planted/planted.dll"
cp "$folder/styles/qwindowsvistastyle.dll" "$planted/styles/qplantedstyle.dll"
runtime_options=()
IFS=: read -ra dirs <<<"$runtime_dirs"
for dir in "${dirs[@]}"; do runtime_options+=(--runtime-dir "$dir"); done
status=0
planted_out=$(python3 "$source_dir/packaging/windows/third_party.py" --folder "$planted" \
    --own orlenna-launcher.exe --sdk "$sdk" "${runtime_options[@]}" \
    --components "$work_dir/planted-components.json" --product "$product" --version "$version" \
    --source-archive "$base-source.tar.gz" 2>&1) || status=$?
check "planted DLLs of no component stop the notices (exit code $status)" test "$status" -ne 0
for name in planted.dll styles/qplantedstyle.dll; do
    check "the error names $name" grep -qF "$name" <<<"$planted_out"
done
check "and no notices are written for that folder" test ! -e "$planted/THIRD-PARTY-NOTICES.txt"
# The same folder without the planted DLLs passes: the failure was theirs.
rm "$planted/planted.dll" "$planted/styles/qplantedstyle.dll"
check "the folder without them gets its notices, the same as the zip's" bash -c \
    "python3 '$source_dir/packaging/windows/third_party.py' --folder '$planted' --own orlenna-launcher.exe \
    --sdk '$sdk' ${runtime_options[*]} --components '$work_dir/planted-components.json' \
    --product '$product' --version '$version' --source-archive '$base-source.tar.gz' \
    && cmp -s '$planted/THIRD-PARTY-NOTICES.txt' '$folder/THIRD-PARTY-NOTICES.txt' \
    && cmp -s '$work_dir/planted-components.json' '$components'"

# The notices follow what the SDK's Qt build put into each DLL: an SDK whose
# Qt GUI had libjpeg compiled in and whose Qt Core had no zlib (its
# dll-sources.txt changed so, the rest as built) gets notices with the one
# and without the other.
fake_sdk=$work_dir/other-sdk
mkdir -p "$fake_sdk"
ln -s "$sdk/bin" "$fake_sdk/bin"
ln -s "$sdk/plugins" "$fake_sdk/plugins"
cp -rs "$sdk/third-party" "$fake_sdk/"
rm "$fake_sdk/third-party/qt6-base/dll-sources.txt"
{
    grep -vP '^bin/Qt6Core\.dll\tsrc/3rdparty/zlib/' "$sdk/third-party/qt6-base/dll-sources.txt"
    printf 'bin/Qt6Gui.dll\tsrc/3rdparty/libjpeg/src/jcapimin.c\n'
} | LC_ALL=C sort >"$fake_sdk/third-party/qt6-base/dll-sources.txt"
rm "$planted/THIRD-PARTY-NOTICES.txt"
python3 "$source_dir/packaging/windows/third_party.py" --folder "$planted" --own orlenna-launcher.exe \
    --sdk "$fake_sdk" "${runtime_options[@]}" --components "$work_dir/other-components.json" \
    --product "$product" --version "$version" --source-archive "$base-source.tar.gz" \
    || fail "third_party.py failed for the other SDK"
names=$(python3 -c 'import json, sys
for c in json.load(open(sys.argv[1]))["components"]: print(c["name"], *c["files"], sep="|")' \
    "$work_dir/other-components.json" 2>/dev/null || true)
check "with libjpeg compiled into Qt GUI, the notices list LibJPEG-turbo in Qt6Gui.dll" \
    grep -qxF 'LibJPEG-turbo|Qt6Gui.dll' <<<"$names"
# text_in <file> <other file>: the first file's whole text is in the other.
text_in() {
    python3 -c 'import sys
sys.exit(open(sys.argv[1], encoding="utf-8").read() not in open(sys.argv[2], encoding="utf-8").read())' "$1" "$2"
}
for licence in LICENSE ijg-license.txt zlib-license.txt; do
    check "and hold its $licence" text_in "$sdk/third-party/qt6-base/src/3rdparty/libjpeg/$licence" \
        "$planted/THIRD-PARTY-NOTICES.txt"
done
zlib_only_in_the_zip() {
    ! grep -q '^Data Compression Library (zlib)|' <<<"$names" &&
        grep -q '^  - Data Compression Library (zlib) ' "$folder/THIRD-PARTY-NOTICES.txt"
}
check "with no zlib compiled into Qt Core, they list no zlib (the zip's do)" zlib_only_in_the_zip

echo "--- the source archive"
archive=$work_dir/out/$base-source.tar.gz
check "cpack wrote the source archive $base-source.tar.gz beside the packages" test -f "$archive"
python3 "$(dirname "$0")/check_source_archive.py" "$archive" "$source_dir" "$components" \
    || failures=$((failures + 1))

echo "--- bills of materials"
for package in "$zip" "$installer"; do
    check "the bill of materials $(basename "$package").cdx.json lies beside the package" \
        test -f "$package.cdx.json"
done
# Every file of the unpacked zip with its SHA-256, each component of the
# list in the files it names; the installer's once it has installed, below.
sbom_matches() {
    python3 "$(dirname "$0")/sbom_matches.py" --sbom "$1.cdx.json" --package "$1" --root "$2" \
        --version "$version" --components "$components" "${@:3}"
}
check "the zip's bill of materials lists its files, their checksums and components" \
    sbom_matches "$zip" "$folder"

echo "--- imports"
# Every DLL named in a shipped binary's import table is in the folder beside
# the executable, or is part of Windows (Wine's builds of Windows' DLLs stand
# for it); API-set names are resolved by the Windows loader itself. Every
# shipped binary imports at least from Windows' kernel, so an empty import
# list is a failed read.
shipped_dlls=$(cd "$folder" && ls -- *.dll | tr 'A-Z' 'a-z')
binaries=0 readable=0
while IFS= read -r binary; do
    name=${binary#"$folder"/}
    binaries=$((binaries + 1))
    if ! headers=$($objdump -p "$binary" 2>&1); then
        fail "$objdump cannot read $name: $headers"
        continue
    fi
    imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
    if [ -z "$imports" ]; then
        fail "$objdump found no imports in $name"
        continue
    fi
    readable=$((readable + 1))
    while IFS= read -r dll; do
        lower=$(echo "$dll" | tr 'A-Z' 'a-z')
        case $lower in api-ms-* | ext-ms-*) continue ;; esac
        if grep -qxF "$lower" <<<"$shipped_dlls"; then
            continue
        elif [ -f "$system_dlls/$lower" ]; then
            continue
        fi
        fail "$name imports $dll, which is neither shipped nor part of Windows"
    done <<<"$imports"
done < <(find "$folder" -name '*.exe' -o -name '*.dll')
check "the imports of every shipped binary were read ($readable of $binaries)" \
    test "$readable" -eq "$binaries" -a "$binaries" -gt 0

echo "--- build-machine paths"
# Nothing may point into the machine that built the release: its trust
# store, its system folders, the SDK cache, the source or build tree; in
# 8-bit or UTF-16 text, in Unix form or as Z:\... (find_paths.py).
sdk_cache=$(dirname "$sdk")
# The notices are text that quotes Debian's copyright files, which point to
# Debian's own licence and documentation folders: those are the same on
# every Debian system and name nothing of this one, and any other path under
# /usr/ in them still counts.
notices_usr=$(grep -o '/usr/[^[:space:]]*' "$folder/THIRD-PARTY-NOTICES.txt" |
    grep -vE '^/usr/share/(common-licenses|doc)/' | sort -u | tr '\n' ' ' || true)
check "the notices name no path under /usr/ but Debian's licence and documentation folders${notices_usr:+ (also: $notices_usr)}" \
    test -z "$notices_usr"
for needle in /etc/ssl /usr/ "$sdk_cache" "$source_dir" "$build_dir"; do
    status=0
    hits=$(python3 "$(dirname "$0")/find_paths.py" "$folder" "$needle") || status=$?
    if [ "$needle" = /usr/ ] && [ "$status" = 3 ]; then
        hits=$(grep -vxF 'THIRD-PARTY-NOTICES.txt: /usr/ (utf-8)' <<<"$hits" || true)
        [ -n "$hits" ] || status=0
    fi
    case $status in
        0) pass "no shipped file contains $needle, in any encoding or form" ;;
        3) fail "shipped files contain $needle: $(tr '\n' ' ' <<<"$hits")" ;;
        *) fail "could not search the shipped files for $needle (find_paths.py: $status)" ;;
    esac
done

echo "--- the executable"
exe=$folder/orlenna-launcher.exe
check "a console program (subsystem Windows CUI)" \
    grep -q 'Subsystem\s*00000003' <($objdump -p "$exe")
# The version resource as windres decodes it: the numeric versions that
# Windows compares and the strings that Explorer shows, compared without
# blanks (windres writes "1, 0, 0, 0").
version_resource=$(x86_64-w64-mingw32-windres -i "$exe" -O rc 2>&1 |
    sed -n '/VERSIONINFO/,$p' | tr -d ' \t')
numeric=$(tr . , <<<"$version"),0
for line in "FILEVERSION $numeric" "PRODUCTVERSION $numeric" \
    "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
    "VALUE \"ProductName\", \"$product\"" "VALUE \"CompanyName\", \"Orlenna Games\""; do
    check "version resource: $line" grep -qxF -- "$(tr -d ' ' <<<"$line")" <<<"$version_resource"
done
check "reads its manifest from https://$host$manifest_path" \
    grep -qaF -- "https://$host$manifest_path" "$exe"
# Resource type 14 is a group icon, the one Explorer shows.
check "carries the launcher's icon" grep -q -- '--type=14' <(wrestool -l "$exe")
check "unsigned, as no signing certificate is set" unsigned "$exe"

echo "--- installing into a fresh Wine prefix"
# winemenubuilder is Wine's bridge to the Linux desktop: it would copy the
# Start-menu entries into this user's own menus, outside the prefix.
export WINEPREFIX=$work_dir/prefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The prefix's state, to compare before the install and after the uninstall:
# every file with its content's hash (or link target) and the registry as
# Wine saves it, without what Wine itself rewrites on every start: each key's
# last-write time (after its name, and its #time line) and the display
# adapter's DriverDateData, which Wine's display driver sets to the time it
# starts. The uninstaller runs from a copy in the user's Temp folder and has
# Windows delete it at the next start; the empty folder of that copy stays,
# as NSIS registers it for deletion before the file in it.
prefix_files() {
    (
        cd "$WINEPREFIX"
        find . -path ./system.reg -o -path ./user.reg -o -path ./userdef.reg -o -type f \
            -exec sha256sum {} + -o -printf '%y %p %l\n' |
            grep -vxE 'd \./drive_c/users/[^/]+/Temp/~nsu[^/]*\.tmp ' | LC_ALL=C sort
    )
}
# registry_lines <label> <file>: each value line carries its key, so that a
# difference names both; a value that goes on over lines ending in a
# backslash is one line.
registry_lines() {
    awk -v file="$1" '
        { while (/\\$/ && (getline more) > 0) { sub(/\\$/, ""); sub(/^ +/, "", more); $0 = $0 more } }
        /^#time=/ || /^"DriverDateData"=/ || /^$/ { next }
        /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print file ": " key; next }
        { print file ": " key " " $0 }' "$2"
}
prefix_state() {
    prefix_files
    for registry in system.reg user.reg userdef.reg; do
        registry_lines "$registry" "$WINEPREFIX/$registry"
    done
}
# While a program runs, the Wine server keeps the registry in memory and
# writes its files only now and then: this state reads the registry through
# regedit instead.
live_state() {
    prefix_files
    wine regedit /E "$(winepath -w "$work_dir/live.reg")"
    iconv -f UTF-16LE -t UTF-8 "$work_dir/live.reg" | tr -d '\r' >"$work_dir/live.txt"
    registry_lines registry "$work_dir/live.txt"
}
wineboot --init >/dev/null 2>&1
wineserver --wait
# Wine writes some keys only the first time a program needs them: its
# display driver's device keys when the desktop first starts, the console
# defaults (HKCU\Console, present on Windows) when a console window first
# opens. The state before the install is that of a prefix that has done
# both, as the launcher's start from the shortcut does.
wine start /wait cmd /c exit
wineserver --wait
prefix_before=$(prefix_state)
check "the installer ends with exit code 0" wine "$installer" /S
wineserver --wait
c_drive=$WINEPREFIX/drive_c
install_dir="$c_drive/Program Files/$product"
start_menu="$c_drive/ProgramData/Microsoft/Windows/Start Menu/Programs/$product"
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
installed=$(cd "$install_dir" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expected_installed=$( (echo "$expected_files" | sed "s|^$base/||"; echo Uninstall.exe) | LC_ALL=C sort)
if [ "$installed" = "$expected_installed" ]; then
    pass "installed into Program Files\\$product: the zip's files and the uninstaller"
else
    fail "installed files differ:"
    diff <(echo "$expected_installed") <(echo "$installed") >&2 || true
fi
# The zip's files, byte for byte.
contents() { (cd "$1" && find . -type f ! -name Uninstall.exe -exec sha256sum {} + | LC_ALL=C sort -k2); }
check "the installed files are the zip's" test "$(contents "$install_dir")" = "$(contents "$folder")"
shortcut="$start_menu/$product.lnk"
check "Start-menu shortcut $product.lnk" test -f "$shortcut"
check "the installed folder holds THIRD-PARTY-NOTICES.txt" test -s "$install_dir/THIRD-PARTY-NOTICES.txt"
# The uninstaller is the one file that the installer writes rather than holds.
check "the installer's bill of materials lists the installed files, their checksums and components" \
    sbom_matches "$installer" "$install_dir" --except Uninstall.exe
notices_link="$start_menu/$product third-party notices.lnk"
check "the Start menu shows the notices ($product third-party notices.lnk)" test -f "$notices_link"
registry=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r' || true)
check "listed among the installed programs (DisplayName $product)" \
    grep -qE "DisplayName\s+REG_SZ\s+$product" <<<"$registry"
check "with an uninstall command" grep -q 'UninstallString' <<<"$registry"
listed() { wine reg query "$uninstall_key" >/dev/null 2>&1; }

# Uninstall.exe itself returns at once, with 0: it starts a copy of itself in
# the Temp folder, which does the work, so that it can delete itself (NSIS's
# design). Run in place, with _?=<folder>, it does the work itself and its
# exit code is the uninstall's. cmd passes the command line on as it stands
# (wine would quote the argument with its spaces, and NSIS wants _?= bare),
# and prints the whole exit code (cmd's own, which wine ends with, is that
# code's last 8 bits).
win_install_dir=$(winepath -w "$install_dir")
printf '@"%s\\Uninstall.exe" /S _?=%s\r\n@echo %%errorlevel%%\r\n' \
    "$win_install_dir" "$win_install_dir" >"$work_dir/uninstall-in-place.bat"
uninstall_in_place() {
    { wine cmd /c "$(winepath -w "$work_dir/uninstall-in-place.bat")" || true; } | tr -d '\r'
}
exit_code() { "$@" && echo 0 || echo $?; }

echo "--- while the launcher runs"
# As Explorer starts it: the program gets a console of its own, where its log
# goes, so only the window and the exit code are seen from here.
wine "$winshell" open "$(winepath -w "$shortcut")" &
starter=$!
shortcut_started=$SECONDS
if wine "$winwindow" wait-shown MainWindow 60000; then
    pass "the shortcut opened the launcher's window"
else
    fail "no launcher window within 60 s of starting the shortcut"
    # Whether it is slow or missing tells a loaded machine from a fault.
    if wine "$winwindow" wait-shown MainWindow 120000; then
        echo "    (it showed $((SECONDS - shortcut_started)) s after the start)" >&2
    else
        echo "    (nor within $((SECONDS - shortcut_started)) s)" >&2
    fi
fi
prefix_installed=$(live_state)
# unchanged <what> [<grep -E pattern of lines to leave out>]
unchanged() {
    local left
    left=$(diff <(grep -vE "${2:-^$}" <<<"$prefix_installed") <(live_state | grep -vE "${2:-^$}") \
        || true)
    if [ -z "$left" ]; then
        pass "$1"
    else
        fail "$1; what changed (< installed, > now):"
        echo "$left" >&2
    fi
}
code=$(exit_code wine "$installer" /S)
check "an update refuses, with exit code 2 (got $code)" test "$code" = 2
unchanged "the refused update left the prefix's files and registry as installed"
code=$(uninstall_in_place)
check "Uninstall.exe /S _?=<folder> refuses, with exit code 2 (got $code)" test "$code" = 2
unchanged "the refused uninstall left the prefix's files and registry as installed"
# Uninstall.exe /S, as Settings > Apps runs it: its copy in Temp refuses. The
# copy and its deletion at the next start (PendingFileRenameOperations) are
# all it leaves.
# Other Wine prefixes may run such copies too.
uninstaller_copy_running() {
    local pid
    for pid in $(pgrep -f '\\Temp\\~nsu[^\\]*\.tmp\\'); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -xF "WINEPREFIX=$WINEPREFIX" >/dev/null && return 0
    done
    return 1
}
wine "$install_dir/Uninstall.exe" /S
for _ in $(seq 300); do
    uninstaller_copy_running || break
    sleep 0.2
done
unchanged "Uninstall.exe /S left the prefix as installed, but for its copy in Temp" \
    '/Temp/~nsu[^/]*\.tmp/|"PendingFileRenameOperations"='
# What waits for the next start: pairs of a path and an empty target.
scheduled=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
    /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_MULTI_SZ *//p' |
    sed 's/\\0/\n/g' | grep -vE '^$|^\\\?\?\\C:\\users\\[^\\]+\\Temp\\~nsu[^\\]*\.tmp(\\|$)' |
    tr '\n' ' ' || true)
check "it scheduled nothing but its copy for deletion at the next start${scheduled:+ (also: $scheduled)}" \
    test -z "$scheduled"
check "the launcher's window is still open" wine "$winwindow" shown MainWindow
wine "$winwindow" close MainWindow || fail "could not ask the window to close"
if wait "$starter"; then
    pass "the launcher ended with exit code 0 when its window was closed"
else
    fail "the launcher started from the shortcut ended with exit code $?"
fi
wineserver --wait

echo "--- updating"
# Installed files get the time they are installed (no file times in the
# installer): every one must be newer than this mark.
touch "$work_dir/before-update"
sleep 1
code=$(exit_code wine "$installer" /S)
check "the update ends with exit code 0 (got $code)" test "$code" = 0
wineserver --wait
stale=$(find "$install_dir" -type f ! -newer "$work_dir/before-update" -printf '%P ')
check "the update rewrote every installed file${stale:+ (not: $stale)}" test -z "$stale"
check "the updated files are the zip's" test "$(contents "$install_dir")" = "$(contents "$folder")"
check "the update is listed among the installed programs" listed

echo "--- uninstalling while another program holds a file"
# The file stays until the next restart; so do the uninstaller and the Apps
# entry, so that the launcher can be uninstalled for good afterwards.
held="platforms/qwindows.dll"
mkfifo "$work_dir/release"
wine "$winlock" "$(winepath -w "$install_dir/$held")" <"$work_dir/release" >"$work_dir/winlock.out" &
locker=$!
exec 9>"$work_dir/release"
for _ in $(seq 300); do
    grep -q locked "$work_dir/winlock.out" && break
    sleep 0.2
done
check "winlock holds $held" grep -q locked "$work_dir/winlock.out"
code=$(uninstall_in_place)
check "the uninstall ends with exit code 3010, restart required (got $code)" test "$code" = 3010
left=$(cd "$install_dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
check "only $held and the uninstaller are left (got: $left)" \
    test "$left" = "Uninstall.exe $held "
check "the launcher is still listed among the installed programs" listed
check "the Start-menu folder is still there" test -f "$shortcut"
exec 9>&-
wait "$locker" || fail "winlock ended with exit code $?"
wineboot --restart >/dev/null 2>&1
wineserver --wait
check "after a restart, $held and its folder are gone" \
    test ! -e "$install_dir/$(dirname "$held")"

echo "--- uninstalling"
wine "$install_dir/Uninstall.exe" /S
wineserver --wait
check "the notices are gone" test ! -e "$install_dir/THIRD-PARTY-NOTICES.txt"
check "the install folder is gone" test ! -e "$install_dir"
check "the Start-menu folder is gone" test ! -e "$start_menu"
check "the uninstall entry is gone" bash -c "! wine reg query '$uninstall_key' >/dev/null 2>&1"
# Windows deletes the uninstaller's copy at the next start; wineboot
# restarts the prefix as Windows restarts.
wineboot --restart >/dev/null 2>&1
wineserver --wait
left=$(diff <(echo "$prefix_before") <(prefix_state) || true)
if [ -z "$left" ]; then
    pass "after the uninstall and a restart, the prefix's files and registry are as before"
else
    fail "the uninstall left the prefix changed (< before the install, > after):"
    echo "$left" >&2
fi

finish "$base"
