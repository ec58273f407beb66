#!/usr/bin/env bash
# The UI Automation calls against fake COM objects, as the Windows build makes them, under Wine.
# Usage: uia_fake.sh UIA_FAKE_TEST_EXE WORK_DIR
set -euo pipefail
exe=$1 work=$2
[ -f "$exe" ] || { echo "missing $exe: build the windows preset first"; exit 1; }
source "$(dirname "$0")/wine_env.sh" "$work"
set +e
out=$(qolu_wine "$exe" | tr -d '\r')
rc=$?
set -e
printf '%s\n' "$out"
# A program that dies early prints no summary: that is a failure too, whatever its status.
summary=$(printf '%s\n' "$out" | tail -n 1)
[[ "$summary" =~ ^[1-9][0-9]*\ passed,\ 0\ failed$ ]] && [ "$rc" -eq 0 ]
