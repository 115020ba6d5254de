# Sourced by the package checks. check <description> <command...> records a
# failure instead of stopping, so one run reports every fault of a package;
# finish <what> ends the run with the summary and the exit status.
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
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
# logged <log> <command...>: runs the command with its output in <log>; when
# it fails, shows the log and ends the run.
logged() {
    local log=$1; shift
    "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
}
# same_deb_as <reference> <package> <built file>: the package is byte for byte
# the reference, from a build that ran at another time than the reference's
# (the time of <built file>, which it built); otherwise what differs.
same_deb_as() {
    local reference=$1 deb=$2 built=$3 built_then built_now what
    [ -f "$reference" ] || { echo "no package $reference to compare with" >&2; exit 1; }
    # The builds must really lie apart in time, or a time stamp taken from the
    # clock would go unnoticed.
    built_then=$(stat -c %Y "$reference") built_now=$(stat -c %Y "$built")
    check "the two builds ran at different times ($(date -u -d "@$built_then" +%T) and $(date -u -d "@$built_now" +%T))" \
        test "$built_then" != "$built_now"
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
