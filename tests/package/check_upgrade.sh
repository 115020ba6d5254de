#!/usr/bin/env bash
# A player who has the package of a placeholder build installed gets the
# studio's package of the same release when apt installs it, and apt does
# not quietly put the placeholder one back over the studio's.
#
#   check_upgrade.sh --placeholder DIR --studio DIR --work-dir DIR
#
# where the first two folders each hold one package of the launcher.
# Each package is really installed with dpkg, but into a throwaway root in
# DIR; apt decides on that root's dpkg database (with the packages installed
# on this machine standing in for the rest of a system and for the archive)
# and only simulates. This machine's own dpkg state is never touched.
set -euo pipefail

source "$(dirname "$0")/checks.sh"
options "--placeholder DIR" "--studio DIR" "--work-dir DIR" -- "$@"
# The one package in folder <dir>, by an absolute path: apt takes a package
# file only by a path with a slash in it.
package_in() {
    local debs=("$1"/orlenna-launcher_*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        echo "$1 does not hold exactly one package of the launcher" >&2
        return 1
    fi
    realpath -- "${debs[0]}"
}
placeholder=$(package_in "$placeholder") studio=$(package_in "$studio")

name=orlenna-launcher
version_of() { dpkg-deb --field "$1" Version; }
rm -rf "$work_dir"
mkdir -p "$work_dir"
echo "placeholder package: $(version_of "$placeholder"), studio package: $(version_of "$studio")"

# A system with only <deb> of the launcher's packages installed: a dpkg
# root of its own, whose database apt reads together with this machine's
# installed packages (which satisfy the launcher's dependencies).
root=$work_dir/root
installed_from() {
    rm -rf "$root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    logged "$work_dir/dpkg.log" dpkg --root="$root" --force-depends --install "$1"
    awk 'BEGIN { RS = ""; ORS = "\n\n" } !/^Package: orlenna-launcher\n/' /var/lib/dpkg/status \
        >"$work_dir/apt/status"
    cat "$root/var/lib/dpkg/status" >>"$work_dir/apt/status"
}
held_version() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' "$name"; }

mkdir -p "$work_dir/apt"
apt_sandbox "$work_dir/apt" "$work_dir/apt/status"
apt_log=$work_dir/apt.log
apt_install() {
    apt-get "${apt_options[@]}" install --simulate -y "$1" >"$apt_log" 2>&1
}

echo "--- the studio's package over the placeholder one"
installed_from "$placeholder"
check "dpkg has installed the placeholder package in the throwaway root" \
    test "$(held_version)" = "$(version_of "$placeholder")"
# apt's one change must be "Inst <package> [<installed version>] (<new
# version> ...", to a version above the installed one: apt keeps a package
# of the same version as "already the newest version" when it sees no
# difference, and reinstalls it over any other of that version, the
# placeholder one over the studio's too.
upgrades_only_the_launcher() {
    local changes from=$(version_of "$placeholder") to=$(version_of "$studio")
    changes=$(grep -E '^(Inst|Remv) ' "$apt_log")
    [[ $changes == "Inst $name [$from] ($to "* ]] && [ "$(wc -l <<<"$changes")" -eq 1 ] \
        && dpkg --compare-versions "$to" gt "$from"
}
apt_install "$studio" || true
check "apt upgrades it to the studio's package, and changes nothing else" upgrades_only_the_launcher
grep -E '^(Inst|Remv) |newest|DOWNGRADE|^E: ' "$apt_log" || true
logged "$work_dir/dpkg.log" dpkg --root="$root" --force-depends --install "$studio"
dpkg-deb --fsys-tarfile "$studio" | tar -xO "./usr/bin/$name" >"$work_dir/studio-binary"
check "dpkg's upgrade leaves the studio's launcher installed" \
    cmp -s "$work_dir/studio-binary" "$root/usr/bin/$name"

echo "--- the placeholder package over the studio's one"
installed_from "$studio"
if apt_install "$placeholder"; then
    fail "apt refuses to put the placeholder package over the studio's without being asked"
else
    check "apt refuses to put the placeholder package over the studio's without being asked" \
        grep -q -- '--allow-downgrades' "$apt_log"
fi
grep -E '^(Inst|Remv) |newest|DOWNGRADE|^E: ' "$apt_log" || true

finish "the upgrade from $(version_of "$placeholder") to $(version_of "$studio")"
