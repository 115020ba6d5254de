# Sourced by check_manifest_deb.sh, after checks.sh. The studio's tool opens
# no window, so it must bring nothing of Qt's graphics stack (Qt Gui and
# Widgets, and with them Mesa, X11, Wayland and fonts) onto the hosts that
# run it:
#
#   check_gui_free <package> <installed tool> <apt log> <scratch dir>
#
# checks that the package's Depends names no Qt Gui or Widgets package, that
# apt's no-recommends install of it (<apt log>, from `apt-get --simulate`)
# brings none, that the installed tool's ELF file needs neither library, and
# that the tool runs in a root that holds only itself and the libraries that
# the dynamic loader finds for it, among which neither is.

gui_packages='libqt6(gui|widgets)6'
gui_libraries='libQt6(Gui|Widgets)\.so'

# names_none <extended regex> <text>: no line of the text matches.
names_none() { ! grep -Eq -- "$1" <<<"$2"; }

# The shared objects that the dynamic loader maps for <binary>, itself
# included, one path a line; "not found" for one it cannot find.
loaded_objects() {
    ldd "$1" | awk '$2 == "=>" { print ($3 ~ /^\//) ? $3 : "not found: " $1; next }
                    $1 ~ /^\// { print $1 }'
}

# A root in <dir> with <binary> as /usr/bin/<name> and each of its loaded
# objects at its own path.
minimal_root() {
    local binary=$1 dir=$2 object
    rm -rf "$dir"
    mkdir -p "$dir/usr/bin" "$dir/site"
    cp "$binary" "$dir/usr/bin/"
    while read -r object; do
        mkdir -p "$dir$(dirname "$object")"
        cp -L "$object" "$dir$object"
    done < <(loaded_objects "$binary" | grep -v '^not found')
}

check_gui_free() {
    local deb=$1 installed=$2 apt_log=$3 scratch=$4
    local name depends needed objects root
    name=$(basename "$installed")

    echo "--- no Qt Gui or Widgets"
    depends=$(dpkg-deb --field "$deb" Depends)
    check "Depends names no Qt Gui or Widgets package ($depends)" \
        names_none "(^|, )$gui_packages( |,|$)" "$depends"
    if grep -q '^Inst ' "$apt_log" 2>/dev/null; then
        check "apt's no-recommends install brings no Qt Gui or Widgets package" \
            names_none "^Inst $gui_packages " "$(cat "$apt_log")"
        # What the install weighs, as dpkg records the packages on this machine.
        grep '^Inst ' "$apt_log" | awk '{ print $2 }' | grep -vx "$name" \
            | xargs dpkg-query -W -f='${Installed-Size}\n' 2>/dev/null \
            | awk '{ n++; kib += $1 } END { printf "its dependencies: %d packages, %.0f MiB installed\n", n, kib / 1024 }'
    else
        fail "apt's no-recommends install is in $apt_log"
    fi

    needed=$(readelf -d "$installed" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    echo "NEEDED: $(echo $needed)"
    check "the installed tool's ELF file needs Qt Core" grep -q '^libQt6Core\.so' <<<"$needed"
    check "the installed tool's ELF file needs neither Qt Gui nor Qt Widgets" \
        names_none "^$gui_libraries" "$needed"

    objects=$(loaded_objects "$installed")
    check "the dynamic loader finds every library of the installed tool" \
        names_none "^not found" "$objects"
    check "none of the libraries it maps for the tool is Qt Gui or Widgets" \
        names_none "/$gui_libraries" "$objects"

    # As root, chroot; otherwise as root of a user namespace of its own.
    local enter=(chroot)
    if [ "$(id -u)" -ne 0 ]; then
        if ! unshare -r true 2>/dev/null; then
            echo "SKIP: unshare -r cannot make a user namespace here, so the tool is not run" \
                "in a root without Qt Gui and Widgets"
            return
        fi
        enter=(unshare -r chroot)
    fi
    root=$scratch/root
    minimal_root "$installed" "$root"
    check "the root holds Qt Core" test -n "$(find "$root" -name 'libQt6Core.so*')"
    check "the root holds no Qt Gui or Widgets library" \
        test -z "$(find "$root" -regextype egrep -regex ".*/$gui_libraries.*")"
    printf '{"Launcher":{"Version":"1.4.2"}}\n' >"$root/site/good.json"
    printf '{"Launcher":{"Version":"1.4"}}\n' >"$root/site/wrong.json"
    in_root() {
        local want_status=$1 want_line=$2 status=0
        shift 2
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${enter[@]}" "$root" /usr/bin/"$name" "$@" \
            >"$scratch/out" 2>"$scratch/err" || status=$?
        cat "$scratch/out" "$scratch/err"
        [ "$status" -eq "$want_status" ] && grep -Eq "$want_line" "$scratch/out" \
            && [ ! -s "$scratch/err" ]
    }
    check "in that root, --version exits 0 and names the tool, nothing on stderr" \
        in_root 0 "^$name [0-9]" --version
    check "in that root, check of a good manifest exits 0 with its OK line, nothing on stderr" \
        in_root 0 '^OK - /site/good\.json: players read version 1\.4\.2( |$)' check /site/good.json
    check "in that root, check of a wrong version exits 2 with the launcher's warning" \
        in_root 2 '^launcher: Wrong version format: +1\.4$' check /site/wrong.json
}
