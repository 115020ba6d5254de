#!/usr/bin/env bash
# Builds the Debian package of the studio's tool, orlenna-manifest, from a
# build tree, then checks its name, control fields, file list and files, its
# manual page (and the Nagios definitions it shows, with Debian's nagios4),
# that apt resolves a no-recommends install of it on an empty system, and
# lintian. It then installs it for real with dpkg, into a throwaway root,
# and runs the installed tool as a monitoring engine runs a plugin. This
# machine's own dpkg state is never touched. Its systemd service and timer
# template are verified with systemd-analyze in that root, and its postinst
# and postrm are run there.
#
#   check_manifest_deb.sh --build-dir DIR --work-dir DIR --version X.Y.Z --host HOST
#                         --manifest-path PATH [--configure-from SOURCE_DIR]
#                         [--same-as PACKAGE_DIR]
#
# Without --configure-from, DIR is an existing, built tree configured with
# HOST, and cpack builds the package from its CPackManifestConfig.cmake.
# With it, DIR is first configured from SOURCE_DIR with
# LAUNCHER_STATUS_HOST=HOST and the package built as a studio builds it, with
# `cmake --build DIR --target package-manifest`. With --same-as, the package
# must be byte for byte the one in PACKAGE_DIR, built from the same sources
# in another tree at another time; the script then only compares the two.
# PATH is the manifest's path on the host (LAUNCHER_MANIFEST_PATH).
set -euo pipefail

source "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/gui_free.sh"
options "--build-dir DIR" "--work-dir DIR" "--version X.Y.Z" "--host HOST" "--manifest-path PATH" \
    "[--configure-from SRC]" "[--same-as PACKAGE_DIR]" -- "$@"

needs_tools "the 'package' group of tools/setup.sh installs them" cmake cpack dpkg dpkg-deb \
    dpkg-shlibdeps dpkg-parsechangelog lintian man gzip apt-get file readelf fakeroot

debian_package orlenna-manifest "$version" "$host"
address=https://$host$manifest_path
rm -rf "$work_dir"
mkdir -p "$work_dir/out"

cpack_log=$work_dir/cpack.log
if [ -n "$configure_from" ]; then
    echo "--- configuring $build_dir for host $host, then its target package-manifest"
    logged "$work_dir/configure.log" cmake -S "$configure_from" -B "$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "-DLAUNCHER_STATUS_HOST=$host"
    rm -f "$build_dir"/*.deb
    logged "$cpack_log" cmake --build "$build_dir" --target package-manifest
    mv "$build_dir"/*.deb "$work_dir/out/"
else
    [ -f "$build_dir/CPackManifestConfig.cmake" ] || {
        echo "$build_dir has no CPackManifestConfig.cmake: is it a configured tree?" >&2
        exit 1
    }
    echo "--- cpack"
    logged "$cpack_log" cpack --config "$build_dir/CPackManifestConfig.cmake" -G DEB \
        -B "$work_dir/out"
fi
built_tree "studio/$name"
made_package "$work_dir/out"
check_cpack_notice "$cpack_log" "$address" "the address that check reads by default"

if [ -n "$same_as" ]; then
    same_deb_as "$same_as/$deb_name" "$deb" "$build_dir/studio/$name"
    finish "$deb_name, built again"
    exit 0
fi

echo "--- control fields"
check_control_fields
check "Section is net, as the monitoring plugins'" test "$(field Section)" = net
check "it recommends nothing" test -z "$(field Recommends)"
check_depends "$work_dir" libqt6core6 libcurl4 libc6

check_description "the default host $host" "placeholder host $host" \
    "status manifest of the host $host."

echo "--- file list"
expected_files=$(
    cat <<EOF
./usr/bin/$name
./usr/lib/systemd/system/$name@.service
./usr/lib/systemd/system/$name@.timer
./usr/lib/sysusers.d/$name.conf
./usr/share/doc/$name/changelog.gz
./usr/share/doc/$name/copyright
./usr/share/doc/$name/examples/$name.rules.yml
./usr/share/man/man1/$name.1.gz
EOF
)
check_entries "the tool" "$expected_files"
check "the package holds nothing of the launcher" lacks -q orlenna-launcher <<<"$listing"

echo "--- files"
check_binary "the tool" "$source_dir" "$build_dir"
check "the tool checks $address by default" grep -aFq "$address" "$binary"

# gzip -9n: no file name, no time stamp, and the bytes that gzip -9n gives.
compressed_as_debian_wants() {
    local file=$1 header
    header=$(od -An -tx1 -N8 "$file" | tr -d ' \n')
    [ "${header:0:6}" = 1f8b08 ] && [ $((0x${header:6:2} & 0x08)) -eq 0 ] \
        && [ "${header:8:8}" = 00000000 ] && cmp -s "$file" <(zcat "$file" | gzip -9n)
}
page_gz=$root/usr/share/man/man1/$name.1.gz
changelog_gz=$root/usr/share/doc/$name/changelog.gz
for file in "$page_gz" "$changelog_gz"; do
    check "${file#"$root"} is compressed with gzip -9n" compressed_as_debian_wants "$file"
done
check "the changelog is the tool's own" \
    test "$(zcat "$changelog_gz" | dpkg-parsechangelog -l- -S Source)" = "$name"
check_changelog_version "$changelog_gz" "$version"
check "the copyright file names the tool" \
    grep -Fxq "Upstream-Name: $name" "$root/usr/share/doc/$name/copyright"
# nlohmann's JSON library is header-only: the tool compiles it in, and its
# copyright file carries the library's notices as the machine's package of
# its headers has them.
copyright=$root/usr/share/doc/$name/copyright
json_package=$(dpkg-query -S /usr/include/nlohmann/json.hpp 2>/dev/null | sed -n '1s/[:,].*//p' || true)
json_copyright=/usr/share/doc/$json_package/copyright
# paragraph <file> <first line>: the paragraph of a copyright file that
# begins with that line, verbatim.
paragraph() { awk -v RS= -v first="$2" 'index($0 "\n", first "\n") == 1 { print; exit }' "$1"; }
check "the tool compiles nlohmann's JSON library in" grep -aq 'nlohmann.*json_abi' "$binary"
check "a Debian package ($json_package) holds nlohmann's headers, with a copyright file" \
    test -n "$json_package" -a -s "$json_copyright"
expat=$(paragraph "$json_copyright" "License: Expat" || true)
check "$json_copyright has the text of the Expat licence" \
    test "$(wc -l <<<"$expat")" -gt 5
check "the copyright file holds the Expat licence byte for byte as $json_copyright has it" \
    test "$(paragraph "$copyright" "License: Expat")" = "$expat"
json_holder=$(paragraph "$json_copyright" "Files: *" | grep '^Copyright: ' || true)
check "the copyright file holds nlohmann's copyright line ($json_holder)" \
    grep -Fxq "$json_holder" "$copyright"
json_version=$(dpkg-query -W -f='${Version}' "$json_package" 2>/dev/null || true)
check "its Comment names the library's version ($json_package $json_version)" \
    grep -Fq "$json_package $json_version" <(tr '\n' ' ' <"$copyright" | tr -s ' ')
check "the studio's own paragraph comes first, for all the tool's files" \
    test "$(awk -v RS= 'NR == 2 { print $1, $2; exit }' "$copyright")" = "Files: *"

echo "--- the manual page"
man_warnings=$work_dir/man-warnings.log
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l "$page_gz" 2>"$man_warnings")
cat "$man_warnings"
check "man formats the page without a warning" test ! -s "$man_warnings"
check "the page is in section 1" grep -q "^ORLENNA-MANIFEST(1) " <<<"$page"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS OUTPUT "EXIT STATUS" EXAMPLES; do
    check "the page has the section $section" grep -Fxq "$section" <<<"$page"
done
check "the page names the address that check reads by default" grep -Fq "$address" <<<"$page"
for topic in "The status line" "Performance data" "Long output" "The launcher's lines"; do
    check "the page describes $topic" grep -Eq "^ +$topic$" <<<"$page"
done
for label in time connect size expiry_days; do
    check "the page describes the perfdata label $label" grep -Eq "^ +$label=" <<<"$page"
done
check "the page has the section METRICS" grep -Fxq METRICS <<<"$page"
for metric in state address_ok version_info expected_served certificate_expiry_timestamp_seconds \
    transfer_seconds check_duration_seconds cache_lifetime_seconds last_check_timestamp_seconds; do
    check "the page describes the metric orlenna_manifest_$metric" \
        grep -Eq "^ +orlenna_manifest_$metric$" <<<"$page"
done
for code in 0 1 2 3; do
    check "the page describes exit status $code" grep -Eq "^ +$code +[A-Z]" <<<"$page"
done

# The page's options are the installed tool's, as --help lists them.
long_options() { grep -Eo -- '--[a-z][a-z-]*' | LC_ALL=C sort -u; }
page_options=$(sed -n '/^OPTIONS$/,/^OUTPUT$/p' <<<"$page" | grep -E '^ +-' | long_options)
help_options=$(env -i PATH=/usr/bin:/bin "$binary" --help 2>&1 | sed -n '/^Options:$/,/^$/p' \
    | long_options)
check "the page's OPTIONS are those that the tool's --help lists ($(echo $help_options))" \
    diff <(echo "$page_options") <(echo "$help_options")

echo "--- the Nagios definitions of the page, with Debian's nagios4"
# The page's "define" blocks, as a studio copies them, in Debian's own
# configuration of Nagios 4 with a host of the name they use.
# Run as root, nagios4 -v reads its configuration as the user that it names
# (Debian's: nagios), and the installed tool below runs as a user of no
# privilege: neither can enter a build tree in a private folder (a home of
# mode 0700). What they read goes into a folder of its own that any user can
# enter.
shared_dir=$(mktemp -d "${TMPDIR:-/tmp}/check-manifest.XXXXXX")
trap 'rm -rf "$shared_dir"' EXIT
chmod 0755 "$shared_dir"
nagios_dir=$shared_dir/nagios
mkdir -m 0755 "$nagios_dir"
awk '/^ *define [a-z]+ \{$/ { on = 1 } on { print } on && /^ *\}$/ { on = 0; print "" }' \
    <<<"$page" >"$nagios_dir/example.cfg"
cat "$nagios_dir/example.cfg"
example_host=$(awk '$1 == "host_name" { print $2; exit }' "$nagios_dir/example.cfg")
command_line=$(sed -n 's/^ *command_line  *//p' "$nagios_dir/example.cfg")
check_command=$(sed -n 's/^ *check_command  *//p' "$nagios_dir/example.cfg")
check "the page defines a command that runs /usr/bin/$name check" \
    grep -q "^/usr/bin/$name check " <<<"$command_line"
check "its service gives --warn-days and --critical-days" \
    grep -Eq -- "--warn-days .*--critical-days " <<<"$command_line"
check "the page defines a service with a check_command" test -n "$check_command"
nagios=$(command -v nagios4 || true)
if [ -z "$nagios" ] || [ ! -f /etc/nagios4/nagios.cfg ]; then
    echo "SKIP: nagios4 (the package nagios4-core) is not installed, so the page's" \
        "definitions are not verified with it"
else
    cat >"$nagios_dir/host.cfg" <<EOF
define host {
    use        linux-server
    host_name  $example_host
    address    192.0.2.1
}
EOF
    # Debian's configuration, without the folder of the machine's own
    # additions.
    grep -v '^cfg_dir=/etc/nagios4/conf.d$' /etc/nagios4/nagios.cfg >"$nagios_dir/nagios.cfg"
    printf 'cfg_file=%s\n' "$nagios_dir/host.cfg" "$nagios_dir/example.cfg" \
        >>"$nagios_dir/nagios.cfg"
    nagios_accepts() {
        chmod 0644 "$nagios_dir"/*.cfg
        "$nagios" -v "$1" >"$1.log" 2>&1 || { cat "$1.log" >&2; return 1; }
    }
    # Asked as that user, where this script can become it.
    chmod 0644 "$nagios_dir"/*.cfg
    nagios_user=$(sed -n 's/^nagios_user=//p' "$nagios_dir/nagios.cfg")
    if [ "$(id -u)" -eq 0 ] && [ -n "$nagios_user" ] && id "$nagios_user" >/dev/null 2>&1 \
        && command -v setpriv >/dev/null; then
        check "the user $nagios_user can read the configuration in $nagios_dir" \
            setpriv --reuid="$nagios_user" --regid="$(id -g "$nagios_user")" --clear-groups \
                test -r "$nagios_dir/nagios.cfg"
    fi
    check "nagios4 -v accepts the page's definitions in Debian's configuration" \
        nagios_accepts "$nagios_dir/nagios.cfg"
    # The README's, which define their host themselves.
    awk '/^define [a-z]+ \{$/ { on = 1 } on { print } on && /^\}$/ { on = 0; print "" }' \
        "$source_dir/README.md" >"$nagios_dir/readme.cfg"
    grep -v '^cfg_dir=/etc/nagios4/conf.d$' /etc/nagios4/nagios.cfg >"$nagios_dir/readme-nagios.cfg"
    printf 'cfg_file=%s\n' "$nagios_dir/readme.cfg" >>"$nagios_dir/readme-nagios.cfg"
    check "the README defines a service that runs /usr/bin/$name check" \
        grep -Eq "^ +command_line +/usr/bin/$name check " "$nagios_dir/readme.cfg"
    check "nagios4 -v accepts the README's definitions in Debian's configuration" \
        nagios_accepts "$nagios_dir/readme-nagios.cfg"
fi

echo "--- a no-recommends install"
if no_recommends_install "$work_dir"; then
    check "it brings ca-certificates" grep -q '^Inst ca-certificates ' "$apt_log"
    check "it brings libcurl4" grep -q '^Inst libcurl4 ' "$apt_log"
    check "it installs the tool" grep -q "^Inst $name " "$apt_log"
    check "it brings nothing of the launcher" lacks -q '^Inst orlenna-launcher ' "$apt_log"
fi

echo "--- installed with dpkg, run as a monitoring engine runs it"
# A real install into a throwaway root: its own dpkg database, with the
# dependencies taken as present (they are this machine's, checked by apt
# above). The tool then runs from there on this machine's libraries, with
# the bare environment a monitoring engine gives its plugins.
target=$shared_dir/root
(umask 022 && mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates")
: >"$target/var/lib/dpkg/status"
# The maintainer scripts run on this machine's tools, outside a chroot of
# the root (which has no shell), acting on DPKG_ROOT alone.
logged "$work_dir/dpkg.log" dpkg --root="$target" --force-depends --force-script-chrootless \
    --install "$deb"
check "dpkg has installed $name $package_version" \
    test "$(dpkg-query --admindir="$target/var/lib/dpkg" -W -f='${Status} ${Version}' "$name")" \
    = "install ok installed $package_version"
installed=$target/usr/bin/$name
check "dpkg installed the tool as /usr/bin/$name" test -x "$installed"
check_gui_free "$deb" "$installed" "$apt_log" "$work_dir/gui-free"
run_tool() {
    (cd "$work_dir" && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$installed" "$@")
}
status=0
output=$(run_tool --version 2>"$work_dir/version.err") || status=$?
check "--version prints \"$name $version\" and exits 0 (got \"$output\", $status)" \
    test "$output $status" = "$name $version 0"

mkdir -p "$work_dir/site"
printf '{"Launcher":{"Version":"1.4.2"}}\n' >"$work_dir/site/good.json"
printf '{"Launcher":{"Version":"1.4"}}\n' >"$work_dir/site/wrong.json"
checked() {
    local file=$1 want_status=$2 want_line=$3 status=0
    run_tool check "site/$file" >"$work_dir/$file.out" 2>"$work_dir/$file.err" || status=$?
    cat "$work_dir/$file.out"
    [ "$status" -eq "$want_status" ] && grep -Eq "$want_line" "$work_dir/$file.out" \
        && [ ! -s "$work_dir/$file.err" ]
}
check "check of a good manifest exits 0 with \"OK - site/good.json: players read version 1.4.2\", nothing on stderr" \
    checked good.json 0 '^OK - site/good\.json: players read version 1\.4\.2( |$)'
check "check of a manifest with a wrong version exits 2 with a CRITICAL status, nothing on stderr" \
    checked wrong.json 2 '^CRITICAL - site/wrong\.json: '
# The page's command line, its macros filled in as its service fills them,
# run as the installed tool.
IFS='!' read -r _ _ arg2 arg3 <<<"$check_command"
example=$command_line
example=${example//\$ARG1\$/site/good.json}
example=${example//\$ARG2\$/$arg2}
example=${example//\$ARG3\$/$arg3}
echo "the page's command for a file: $example"
read -ra example_words <<<"$example"
status=0
run_tool "${example_words[@]:1}" >"$work_dir/example.out" 2>&1 || status=$?
cat "$work_dir/example.out"
check "the page's command line, with its service's thresholds ($arg2, $arg3), runs and exits 0" \
    test "$status" -eq 0

echo "--- the systemd units, in the installed root"
if command -v systemd-sysusers >/dev/null; then
    check "the postinst made the user the service runs as" \
        grep -q "^$name:x:[0-9]*:[0-9]*:.*:/var/lib/$name:" "$target/etc/passwd"
else
    echo "SKIP: systemd-sysusers (package systemd) is not installed, so the postinst makes no" \
        "user here and that is not verified"
fi
check "the postinst made /etc/$name for the instances' settings" test -d "$target/etc/$name"
units_dir=$target/usr/lib/systemd/system
check "the service runs the installed tool with --metrics" \
    grep -Eq "^ExecStart=/usr/bin/$name check \\\$\{URL\} \\\$OPTIONS --metrics /var/lib/$name/%i\.prom$" \
    "$units_dir/$name@.service"
check "the service runs as its own user" grep -Fxq "User=$name" "$units_dir/$name@.service"
check "the service links node_exporter's textfile folder to the metrics" \
    grep -Fq " /var/lib/prometheus/node-exporter/$name-%i.prom" "$units_dir/$name@.service"
check "the timer runs the service every minute" \
    grep -Fxq "OnUnitActiveSec=1min" "$units_dir/$name@.timer"
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze (package systemd) is not installed, so the units are not verified"
else
    # systemd-analyze loads the units in the root with what they name: the
    # system's own units (sysinit.target, timers.target), the tool, ln.
    verify_root=$work_dir/verify-root
    rm -rf "$verify_root"
    mkdir -p "$verify_root/usr/lib/systemd/system" "$verify_root/usr/bin" "$verify_root/bin"
    cp -a "$units_dir/." "$verify_root/usr/lib/systemd/system/"
    for dir in /lib/systemd/system /usr/lib/systemd/system; do
        [ -d "$dir" ] && cp -an "$dir/." "$verify_root/usr/lib/systemd/system/" 2>/dev/null || true
    done
    cp "$installed" "$verify_root/usr/bin/"
    cp "$(command -v ln)" "$verify_root/bin/ln"
    verified() {
        local out
        out=$(systemd-analyze verify --root="$verify_root" --man=no "$name@status.timer" \
            "$name@status.service" 2>&1) && [ -z "$out" ] && return 0
        echo "$out" >&2
        return 1
    }
    check "systemd-analyze verify accepts the timer and the service of an instance, saying nothing" \
        verified
fi
# The service's own command lines, as systemd would run them for the
# instance "status" (its settings a URL where nothing listens, a quick
# CRITICAL), with the root's folders for the system's: the check as a user
# of no privilege in a state folder of its own, then the link as root.
service_line() {
    sed -n "s/^$1=+\{0,1\}//p" "$units_dir/$name@.service" \
        | sed -e "s|%i|status|g" -e "s|\${URL}|https://127.0.0.1:1$manifest_path|" \
            -e "s|\$OPTIONS|--warn-days 20|" -e "s| /var/lib/| $target/var/lib/|g"
}
setpriv=$(command -v setpriv || true)
if [ "$(id -u)" -ne 0 ] || [ -z "$setpriv" ]; then
    echo "SKIP: not root, or no setpriv (package util-linux): the service's command lines are" \
        "not run as another user"
else
    mkdir -p "$target/var/lib/$name" "$target/var/lib/prometheus/node-exporter"
    chown 65534:65534 "$target/var/lib/$name"
    check "the user of no privilege can run the installed tool" \
        "$setpriv" --reuid=65534 --regid=65534 --clear-groups test -x "$installed"
    read -ra start_words <<<"$(service_line ExecStart)"
    read -ra post_words <<<"$(service_line ExecStartPost)"
    status=0
    (umask 077 && cd / && env -i PATH=/usr/bin:/bin "$setpriv" --reuid=65534 --regid=65534 \
        --clear-groups "${start_words[@]/#\/usr\/bin\/$name/$installed}") \
        >"$work_dir/service.out" 2>&1 || status=$?
    cat "$work_dir/service.out"
    metrics_file=$target/var/lib/$name/status.prom
    check "the service's check runs as a user of no privilege and exits 2 (CRITICAL), got $status" \
        test "$status" -eq 2
    check "it writes its metrics, mode 0644 under umask 077" \
        test "$(stat -c %a "$metrics_file" 2>/dev/null)" = 644
    check "the metrics hold its state" grep -q '^orlenna_manifest_state{url=".*"} 2$' "$metrics_file"
    "${post_words[@]/#\/bin\/ln/$(command -v ln)}"
    link=$target/var/lib/prometheus/node-exporter/$name-status.prom
    check "the service's link in node_exporter's folder leads to them" \
        test "$(readlink "$link")" = "$metrics_file"
    rm -f "$link" "$metrics_file"
fi

echo "--- removed and purged, in the installed root"
mkdir -p "$target/var/lib/$name" "$target/var/lib/prometheus/node-exporter"
echo 'orlenna_manifest_state{url="x"} 0' >"$target/var/lib/$name/status.prom"
ln -s "/var/lib/$name/status.prom" "$target/var/lib/prometheus/node-exporter/$name-status.prom"
echo 'other 1' >"$target/var/lib/prometheus/node-exporter/other.prom"
logged "$work_dir/dpkg-remove.log" dpkg --root="$target" --force-depends \
    --force-script-chrootless --remove "$name"
check "removed, the link in node_exporter's folder goes" \
    test ! -L "$target/var/lib/prometheus/node-exporter/$name-status.prom"
check "removed, another file of node_exporter's folder stays" \
    test -f "$target/var/lib/prometheus/node-exporter/other.prom"
check "removed, the metrics file stays" test -f "$target/var/lib/$name/status.prom"
logged "$work_dir/dpkg-purge.log" dpkg --root="$target" --force-depends \
    --force-script-chrootless --purge "$name"
check "purged, the metrics folder goes" test ! -e "$target/var/lib/$name"
check "purged, the empty settings' folder goes" test ! -e "$target/etc/$name"

echo "--- lintian"
run_lintian "$work_dir"
check "lintian reports no warnings" lacks -q '^W: ' "$lintian_log"

finish "$deb_name"
