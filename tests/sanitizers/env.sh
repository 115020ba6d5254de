# Sanitizer run-time options for the sanitized test suite and the fuzz run.
# Sourced by ./test.sh --sanitize and tests/fuzz/run.sh. Every process built
# with the sanitizers reads these, the launcher processes that tests start
# included, so a report in any of them makes that process fail: ASan stops at
# its first error with exit code 1, UBSan (built without recovery) likewise,
# and a leak found at exit turns a clean exit into exit code 1 as well.
sanitizers_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$sanitizers_dir/lsan.supp:print_suppressions=0
