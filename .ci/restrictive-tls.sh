#!/usr/bin/env bash
# .ci/restrictive-tls.sh <build dir>
# The tests that depend on this machine's TLS library (label "tls"), again in
# a built tree, under the restrictive policy of testing/restrictive-openssl.cnf
# that every OpenSSL of the run (the launcher's, the tool's, the fixtures'
# Python) reads through OPENSSL_CONF. They pass or skip, saying why.
set -euo pipefail
repo_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
export OPENSSL_CONF=$repo_dir/testing/restrictive-openssl.cnf
echo "==> the TLS tests of $build_dir under $OPENSSL_CONF"
status=0
ctest --test-dir "$build_dir" -L tls --output-on-failure -j "$(nproc)" || status=$?
python3 "$repo_dir/tools/skipped.py" "$build_dir" || true
exit "$status"
