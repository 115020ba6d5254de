# Sourced by the package checks. options reads a check's command line;
# check <description> <command...> records a failure instead of stopping, so
# one run reports every fault of a package; finish <what> ends the run with
# the summary and the exit status. The helpers after debian_package check
# the Debian package that it names.
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
lacks() { ! grep "$@"; }
check() {
    local what=$1; shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed for $*"
}
# options <usage word>... -- <argument>...: reads a check's command line, where
# each option is written as the usage shows it. "--name WHAT" must be given as
# --name <value>, "[--name WHAT]" may be; the value goes into the variable of
# the option's name with '_' for '-' (--build-dir sets build_dir, empty when
# left out). "[-D<setting>=<value>...]" collects such words into the array
# settings. A wrong call prints the usage, those words in a row, and exits 2.
options() {
    local _usage="usage: $0" _option _wanted=() _settings=false
    local -A _takes=() _given=()
    while [ "$1" != -- ]; do
        _usage+=" $1"
        _option=${1#[}
        _option=${_option%% *}
        if [ "${_option:0:2}" = -D ]; then
            _settings=true
        else
            _takes[$_option]=1
            [ "${1:0:1}" = "[" ] || _wanted+=("$_option")
            _option=${_option#--}
            printf -v "${_option//-/_}" '%s' ''
        fi
        shift
    done
    shift
    settings=()
    while [ $# -gt 0 ]; do
        if $_settings && [[ $1 == -D?* ]]; then
            settings+=("$1")
            shift
            continue
        fi
        if [ -z "${_takes[$1]:-}" ]; then
            printf '%s\n' "unknown argument: $1" "$_usage" >&2
            exit 2
        elif [ $# -lt 2 ]; then
            printf '%s\n' "$1 needs a value" "$_usage" >&2
            exit 2
        fi
        _option=${1#--}
        printf -v "${_option//-/_}" '%s' "$2"
        [ -z "$2" ] || _given[$1]=1
        shift 2
    done
    for _option in ${_wanted[@]+"${_wanted[@]}"}; do
        [ -n "${_given[$_option]:-}" ] || { echo "$_usage" >&2; exit 2; }
    done
}
# needs_tools <what installs them> <tool>...: ends the run when a tool is not
# on the PATH, naming every missing one.
needs_tools() {
    local hint=$1 tool missing=()
    shift
    for tool; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "missing tools: ${missing[*]} ($hint)" >&2
        exit 1
    fi
}
# logged <log> <command...>: runs the command with its output in <log>; when
# it fails, shows the log and ends the run.
logged() {
    local log=$1; shift
    "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
}
# built_apart <reference package> <built file>: the reference is there, and
# the build that made <built file> ran at another time than the one that made
# the reference. The builds must really lie apart in time, or a time stamp
# taken from the clock would go unnoticed.
built_apart() {
    local built_then built_now
    [ -f "$1" ] || { echo "no package $1 to compare with" >&2; exit 1; }
    built_then=$(stat -c %Y "$1") built_now=$(stat -c %Y "$2")
    check "the two builds ran at different times ($(date -u -d "@$built_then" +%T) and $(date -u -d "@$built_now" +%T))" \
        test "$built_then" != "$built_now"
}
# same_deb_as <reference> <package> <built file>: the package is byte for byte
# the reference, from a build apart from the reference's (built_apart);
# otherwise what differs.
same_deb_as() {
    local reference=$1 deb=$2 what
    echo "--- the same package as $reference"
    built_apart "$reference" "$3"
    if cmp -s "$reference" "$deb"; then
        pass "the package is byte for byte the same as $reference"
        return
    fi
    fail "the package differs from $reference; what differs:"
    if command -v diffoscope >/dev/null; then
        diffoscope --text - "$reference" "$deb" || true
    else
        echo "(diffoscope is not installed: the 'package' group of tools/setup.sh has it)"
        for what in --info --contents; do
            diff <(dpkg-deb "$what" "$reference") <(dpkg-deb "$what" "$deb") || true
        done
        diff <(dpkg-deb --ctrl-tarfile "$reference" | tar -xO ./md5sums) \
            <(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./md5sums) || true
    fi
}
# unsigned <file>: the file exists and carries no Authenticode signature.
# (osslsigncode verify fails for an untrusted signature too, so it cannot
# tell.)
unsigned() {
    local scratch result=1
    [ -f "$1" ] || return 1
    scratch=$(mktemp -d)
    if ! osslsigncode extract-signature -in "$1" -out "$scratch/signature" >"$scratch/log" 2>&1 \
        && grep -q 'No signature found' "$scratch/log"; then
        result=0
    fi
    rm -rf "$scratch"
    return "$result"
}
# throwaway_signing_key <dir> <password>: a code-signing certificate that
# stands in for a studio's own, as <dir>/signing.p12 with the password in
# <dir>/password.txt and the certificate alone in <dir>/cert.pem.
throwaway_signing_key() {
    mkdir -p "$1"
    printf '%s\n' "$2" >"$1/password.txt"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orlenna Games test signing" \
        -addext "extendedKeyUsage=codeSigning" -keyout "$1/key.pem" -out "$1/cert.pem" \
        2>"$1/openssl.log"
    openssl pkcs12 -export -inkey "$1/key.pem" -in "$1/cert.pem" -out "$1/signing.p12" \
        -passout "file:$1/password.txt"
}
# apt_sandbox <dir> <status file>: sets apt_options for an apt that reads
# <status file> as what is installed, and the packages installed on this
# machine as its archive (without orlenna-launcher, which the tests bring
# themselves): it needs no network. Its lists, cache and configuration live
# in <dir>; it takes no lock and changes nothing on this machine, so give it
# only --simulate or a dpkg of a throwaway root.
apt_sandbox() {
    local dir=$1 status=$2
    mkdir -p "$dir/repo" "$dir/none" "$dir/state/lists/partial" "$dir/cache/archives/partial"
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /\nStatus: [a-z]+ ok installed\n/ && !/^Package: orlenna-launcher\n/ {
             gsub(/\nStatus: [^\n]*/, ""); gsub(/\nConfig-Version: [^\n]*/, "")
             gsub(/\nConffiles:[^\n]*(\n [^\n]*)*/, "")
             match($0, /^Package: [^\n]*/)
             print $0 "\nFilename: pool/" substr($0, 10, RLENGTH - 9) ".deb\nSize: 1\nSHA256: " sprintf("%064d", 0)
         }' /var/lib/dpkg/status >"$dir/repo/Packages"
    echo "deb [trusted=yes] file:$dir/repo ./" >"$dir/sources.list"
    apt_options=(-o "Dir::State::status=$status" -o "Dir::State=$dir/state"
        -o "Dir::Cache=$dir/cache" -o "Dir::Etc::SourceList=$dir/sources.list"
        -o "Dir::Etc::SourceParts=$dir/none" -o "Dir::Etc::Preferences=$dir/none/preferences"
        -o "Dir::Etc::PreferencesParts=$dir/none" -o Debug::NoLocking=true -o APT::Sandbox::User=root)
    apt-get "${apt_options[@]}" update >"$dir/update.log" 2>&1 || { cat "$dir/update.log" >&2; return 1; }
}

# built_tree <program>: the build tree build_dir has built <program>, a path
# in it; build_dir becomes an absolute path, and source_dir the tree's
# sources.
built_tree() {
    [ -x "$build_dir/$1" ] || { echo "$build_dir/$1 is not built" >&2; exit 1; }
    build_dir=$(cd "$build_dir" && pwd)
    source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build_dir/CMakeCache.txt")
}
# debian_package <name> <version> <host>: the package that cpack makes of
# <name> for a build that reads <host>, as name, host, arch, placeholder
# (true for a placeholder host, which never resolves), package_version
# (below the release's for a placeholder host) and deb_name, its file's name.
debian_package() {
    name=$1 host=$3
    arch=$(dpkg --print-architecture)
    case $3 in
        *.example | *.example:* | *.invalid | *.invalid:*) placeholder=true ;;
        *) placeholder=false ;;
    esac
    package_version=$2
    if $placeholder; then package_version=$2~placeholder; fi
    deb_name=${name}_${package_version}_${arch}.deb
}
# made_package <folder>: cpack made one package in the folder, deb_name,
# whose path is then deb; without it the run ends.
made_package() {
    local debs
    debs=$(cd "$1" && ls -- *.deb)
    check "one package, named $deb_name (got: $debs)" test "$debs" = "$deb_name"
    deb=$1/$deb_name
    [ -f "$deb" ] || exit 1
}
# check_cpack_notice <cpack log> <address> <what the address is>: after
# cpack's last post-build step (packaging/notice.cmake) only its words, which
# name the package and the address and call a placeholder build one; cpack's
# last line names the package it made.
check_cpack_notice() {
    local log=$1 address=$2 what=$3 last_words
    last_words=$(sed -n '/Executing post-build script: .*packaging\/notice\.cmake$/,$p' "$log" \
        | sed '1d;$d')
    check "cpack's last line names the package it made" \
        grep -q "^CPack: - package: .*/$deb_name generated\.$" <<<"$(tail -n 1 "$log")"
    check "cpack ends by naming $what" grep -Fq "$address" <<<"$last_words"
    check "cpack names the package there" grep -Fxq "    $deb_name" <<<"$last_words"
    if $placeholder; then
        check "cpack ends by calling the package a placeholder build, not for release" \
            grep -Fxq "PLACEHOLDER BUILD, NOT FOR RELEASE:" <<<"$last_words"
    else
        check "cpack does not call a package for host $host a placeholder" \
            lacks -qi placeholder <<<"$last_words"
    fi
}
# field <name>: the control field of the package file $deb.
field() { dpkg-deb --field "$deb" "$1"; }
check_control_fields() {
    check "Package is $name" test "$(field Package)" = "$name"
    check "Version is $package_version" test "$(field Version)" = "$package_version"
    check "Architecture is $arch" test "$(field Architecture)" = "$arch"
    check "Maintainer is set" test -n "$(field Maintainer)"
}
# check_depends <work dir> <library package>...: the Depends line, as
# depends, names each library with a minimum version, and ca-certificates,
# which certificate verification needs and libcurl4 only recommends; beside
# that it is the line that dpkg-shlibdeps computes from the packaged binary
# now, not a list kept by hand. dpkg-shlibdeps wants the binary in a package
# tree (files and DEBIAN/) under debian/, which --raw-extract gives: the
# package's files are in root afterwards.
check_depends() {
    local work_dir=$1 lib computed
    shift
    depends=$(field Depends)
    echo "Depends: $depends"
    for lib; do
        check "Depends names $lib with a minimum version" \
            grep -Eq "(^|, )$lib \(>= [^)]+\)(,|$)" <<<"$depends"
    done
    check "Depends names ca-certificates" grep -Eq "(^|, )ca-certificates(,|$)" <<<"$depends"
    root=$work_dir/debian/$name
    mkdir -p "$work_dir/debian"
    dpkg-deb --raw-extract "$deb" "$root"
    : >"$work_dir/debian/control"
    computed=$(cd "$work_dir" && dpkg-shlibdeps -O "debian/$name/usr/bin/$name")
    check "Depends is ca-certificates, then what dpkg-shlibdeps computes ($computed)" \
        test "shlibs:Depends=$depends" = "${computed/#shlibs:Depends=/shlibs:Depends=ca-certificates, }"
}
# check_description <what the host is> <placeholder words> <words>: the
# Description, its lines joined, holds the placeholder words for a
# placeholder host; for any other, the words and nowhere "placeholder".
check_description() {
    local description
    description=$(field Description | tr -s '\n ' '  ')
    if $placeholder; then
        check "Description names the placeholder host $host" grep -Fq "$2" <<<"$description"
    else
        check "Description names $1" grep -Fq "$3" <<<"$description"
        check "Description does not call the host a placeholder" \
            lacks -Fqi placeholder <<<"$description"
    fi
}
# no_recommends_install <work dir>: apt resolves installing the package with
# --no-install-recommends on a system that has nothing yet, with the
# packages installed on this machine standing in for the archive; apt only
# simulates, with its own state, lists and cache. Its log is apt_log.
no_recommends_install() {
    local apt_dir=$1/apt
    mkdir -p "$apt_dir"
    : >"$apt_dir/status"
    apt_log=$1/apt-install.log
    if apt_sandbox "$apt_dir" "$apt_dir/status" \
        && apt-get "${apt_options[@]}" install --simulate --no-install-recommends "$deb" >"$apt_log" 2>&1; then
        pass "apt resolves a no-recommends install of the package ($(grep -c '^Inst ' "$apt_log") packages)"
    else
        cat "$apt_log" >&2
        fail "apt resolves a no-recommends install of the package"
        return 1
    fi
}
# check_entries <what the binary is> <expected files>: the package holds
# exactly those files, as listing gives them, owned by root, with the
# directories and /usr/bin/$name 0755, every other file 0644.
check_entries() {
    local bad
    listing=$(dpkg-deb --contents "$deb")
    check "the package holds exactly $1's files" \
        diff <(LC_ALL=C sort <<<"$2") <(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | LC_ALL=C sort)
    bad=$(awk -v bin="./usr/bin/$name" '
        $2 != "root/root" { print; next }
        $1 ~ /^d/ { if ($1 != "drwxr-xr-x") print; next }
        { want = ($6 == bin) ? "-rwxr-xr-x" : "-rw-r--r--"; if ($1 != want) print }
    ' <<<"$listing")
    check "entries are root/root, directories and $1 0755, files 0644" test -z "$bad"
}
# check_binary <what it is> <source dir> <build dir>: the packaged binary, as
# binary, is stripped and finds its libraries on the system's paths alone,
# and no file of the package holds a path of the trees it was built from.
check_binary() {
    local dir
    binary=$root/usr/bin/$name
    check "$1 is a stripped ELF executable" grep -Eq '^ELF .*, stripped$' <<<"$(file -b "$binary")"
    check "$1 has no RPATH or RUNPATH" lacks -Eq '\((RPATH|RUNPATH)\)' <<<"$(readelf -d "$binary")"
    for dir in "$2" "$3"; do
        check "no file of the package holds the path $dir" lacks -rlF "$dir" "$root"
    done
}
# check_changelog_version <changelog.gz> <version>
check_changelog_version() {
    local latest
    latest=$(zcat "$1" | dpkg-parsechangelog -l- -S Version)
    check "the changelog's latest entry is $2 (got $latest)" test "$latest" = "$2"
}
# run_lintian <work dir>: lintian, pedantic, on the package reports no
# errors; its report is lintian_log.
run_lintian() {
    lintian_log=$1/lintian.log
    lintian --display-info --pedantic "$deb" >"$lintian_log" 2>&1 || true
    cat "$lintian_log"
    check "lintian reports no errors" lacks -q '^E: ' "$lintian_log"
}
