#!/usr/bin/env bash
# Builds the PDF engine tests with AddressSanitizer + UBSan and with
# ThreadSanitizer, and runs them (the thread test and the render watchdog
# under TSan). Only test_pdf is built in each configuration, plus the
# start-and-quit probe, the document-session tests and the two-window build and
# teardown under ASan and, under TSan, test_workspace for the case
# service shared by the folder-sync thread and the main thread.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${1:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen

cmake --preset asan -B build-asan >/dev/null
cmake --build build-asan -j "$jobs" --target test_pdf
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-asan/tests/test_pdf --gtest_brief=1

# The application object's start-up and quit with a window that holds a child
# dialog: the whole program's teardown under ASan, leaks included.
cmake --build build-asan -j "$jobs" --target tolvan-app-probe
probe_home="$(mktemp -d)"
HOME="$probe_home" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-asan/tests/tolvan-app-probe
rm -rf "$probe_home"

# Documents parked with their placed items and put back, saved to their own
# files, and windows closed and quit with parked documents: every scene item
# changes hands, so nothing may be touched after it is gone. Two windows built
# and one destroyed while the other goes on: that test asserts nothing, ASan is its check.
cmake --build build-asan -j "$jobs" --target test_ui_windows test_ui_window
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-asan/tests/test_ui_windows --gtest_brief=1 --gtest_filter='SessionTest.*:LifecycleTest.*'
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-asan/tests/test_ui_window --gtest_brief=1 --gtest_filter='MainWindowTest.TwoWindowsAreBuiltAndDestroyedCleanly'

cmake --preset tsan -B build-tsan >/dev/null
cmake --build build-tsan -j "$jobs" --target test_pdf
# TSan needs a fixed address layout; some kernels randomise more than it supports.
run_tsan=(build-tsan/tests/test_pdf --gtest_brief=1 --gtest_filter='PdfThreads.*:PdfRender.*')
if command -v setarch >/dev/null; then run_tsan=(setarch "$(uname -m)" -R "${run_tsan[@]}"); fi
TSAN_OPTIONS=halt_on_error=1 "${run_tsan[@]}"

cmake --build build-tsan -j "$jobs" --target test_workspace
run_tsan=(build-tsan/tests/test_workspace --gtest_brief=1
  --gtest_filter='ServiceTest.FolderSyncThreadAndMainThreadShareOneService:CaseFolders.FolderSyncJobBesideTheMainThread')
if command -v setarch >/dev/null; then run_tsan=(setarch "$(uname -m)" -R "${run_tsan[@]}"); fi
TSAN_OPTIONS=halt_on_error=1 "${run_tsan[@]}"
