#!/usr/bin/env bash
# The Linux qolu as a user starts it, on 127.0.0.1 only and with a data folder of its own:
# the options that only print (help, version, an unknown one), hidden start, the second instance's
# hand-over (window and "--switch"), the watchdog ending the program once its last page has gone,
# the fallback port and a hand-over to it, and a hand-over to a first instance that never answers.
# Usage: qolu_test.sh path/to/qolu
set -u
qolu=$(realpath "$1")
if ! command -v curl >/dev/null; then
  echo "SKIP: curl is missing (scripts/setup.sh installs it)"
  exit 0
fi

# Everything below lives in this folder (the stand-in browser among it): without one, stop.
work=$(mktemp -d) && [ -n "$work" ] && [ -d "$work" ] || { echo "FAIL: no temporary folder (is the disk full?)"; exit 1; }
pids=()
cleanup() {
  for p in ${pids[@]+"${pids[@]}"}; do kill "$p" 2>/dev/null; done
  for p in ${pids[@]+"${pids[@]}"}; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# Once reaped, a process is off the list: its number may soon belong to someone else.
forget() {
  local keep=() p
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  pids=(${keep[@]+"${keep[@]}"})
}
trap 'exit 1' INT TERM

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
ok() { echo "ok: $*"; }
die() { echo "FAIL: $*"; for f in "$work"/*.err; do [ -s "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }

# Never the real user's settings or browser profile.
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
# Nor the machine's input methods: without QOLU's engine installed, typing in every app is
# unavailable here.
export IBUS_COMPONENT_PATH="$work/no-components"
# No locale language: nothing but the hand-overs below changes the typing state.
export LC_ALL=C
data="$XDG_DATA_HOME/QOLU by VantSila"
port=47821
timeout=$(command -v timeout)  # the programs run with the fake browser's folder as their whole PATH
base="http://127.0.0.1:$port"

# The only browser the programs can find: it writes its arguments, one per line, and ends.
bin="$work/bin"
mkdir -p "$bin"
argv="$work/browser-argv"
cat >"$bin/chromium" <<FAKE
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$argv"
echo "--end--" >>"$argv"
FAKE
chmod +x "$bin/chromium"
launches() { [ -f "$argv" ] && grep -c -- '^--end--$' "$argv" || echo 0; }

# Another program (or another test run) on the fixed port would get our hand-overs.
for _ in $(seq 60); do
  curl -s -o /dev/null --max-time 1 "$base/" 2>/dev/null
  [ $? -eq 7 ] && break  # 7: nothing listens
  sleep 0.5
done
curl -s -o /dev/null --max-time 1 "$base/" 2>/dev/null
[ $? -eq 7 ] || die "port $port is in use by another program"

# Listening, asked for a path that does not count as a page.
waitServing() {
  local url=$1 pid=$2
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "$url/" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
json() { python3 -c "import json,sys; d=json.load(sys.stdin); sys.exit(0 if ($1) else 1)"; }
# The port a process listens on, from its socket descriptors and the kernel's TCP table.
listenPort() {
  local pid=$1 inodes
  inodes=$(for f in /proc/"$pid"/fd/*; do readlink "$f"; done 2>/dev/null | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p')
  local hex
  hex=$(awk -v inodes=" $(echo $inodes) " 'NR > 1 && $4 == "0A" && index(inodes, " " $10 " ") {
      split($2, a, ":"); print a[2]; exit }' /proc/net/tcp)
  [ -n "$hex" ] && echo $((16#$hex))
}
waitExit() {  # pid seconds: true when it ended in time
  local pid=$1 n=$(($2 * 10))
  for _ in $(seq "$n"); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# ---- options that print and exit: nothing listens, no window, no data folder, no hand-over
optionsOnly() {  # label: runs the three and checks their output and exit codes
  local out rc
  out=$(PATH="$bin" "$timeout" 10 "$qolu" --help 2>"$work/help.err"); rc=$?
  [ $rc -eq 0 ] && [[ "$out" == Usage:* ]] && [[ "$out" == *--first-setup* ]] &&
    ok "$1: --help prints the usage, exit 0" || fail "$1: --help exited $rc: $out"
  out=$(PATH="$bin" "$timeout" 10 "$qolu" --version 2>/dev/null); rc=$?
  [ $rc -eq 0 ] && [[ "$out" =~ ^QOLU\ [0-9]+\.[0-9]+\.[0-9]+$ ]] &&
    ok "$1: --version prints $out, exit 0" || fail "$1: --version exited $rc: $out"
  out=$(PATH="$bin" "$timeout" 10 "$qolu" --hidden --bogus 2>&1 >/dev/null); rc=$?
  [ $rc -eq 2 ] && [[ "$out" == *"unknown option --bogus"* ]] && [[ "$out" == *Usage:* ]] &&
    ok "$1: an unknown option prints the usage to stderr, exit 2" || fail "$1: --bogus exited $rc: $out"
  [ "$(launches)" -eq 0 ] && ok "$1: no window" || fail "$1: a browser was launched"
}
optionsOnly "before any start"
curl -s -o /dev/null --max-time 1 "$base/" 2>/dev/null
[ $? -eq 7 ] && ok "nothing listens after them" || fail "an option started the server"
[ ! -e "$data" ] && ok "no data folder made" || fail "an option made $data"

# ---- a hidden first start
PATH="$bin" "$qolu" --hidden >"$work/first.out" 2>"$work/first.err" &
first=$!
pids+=("$first")
waitServing "$base" "$first" || die "qolu --hidden does not serve $base"

# The start's token: in the data folder for this user alone, and in the address printed.
for _ in $(seq 50); do [ -s "$data/api-token" ] && break; sleep 0.1; done
token=$(cat "$data/api-token" 2>/dev/null)
auth="X-QOLU-Token: $token"
[ ${#token} -eq 64 ] && [ "$(stat -c %a "$data/api-token")" = 600 ] && ok "token file: 64 digits, mode 600" ||
  fail "token file: ${#token} characters, mode $(stat -c %a "$data/api-token" 2>/dev/null)"
for _ in $(seq 20); do [ -s "$work/first.out" ] && break; sleep 0.1; done
[ "$(head -n 1 "$work/first.out")" = "$base/?t=$token" ] && ok "hidden start printed its launch address" ||
  fail "hidden start printed $(wc -c <"$work/first.out") bytes, not the launch address"
code=$(curl -s -o /dev/null -w '%{http_code}' "$base/api/hello")
[ "$code" = 403 ] && ok "the API without the token: 403" || fail "the API without the token answered $code"

# A page: its event stream stays open until the very end.
curl -sN -H "$auth" "$base/api/events" >"$work/events" 2>/dev/null &
events=$!
pids+=("$events")
for _ in $(seq 50); do grep -q '^: hi' "$work/events" && break; sleep 0.1; done
grep -q '^: hi' "$work/events" || fail "the event stream did not greet"

hello=$(curl -s -H "$auth" "$base/api/hello")
echo "$hello" | json 'd["desktop"] is True' && ok "hello: desktop" || fail "hello has no \"desktop\":true: $hello"
echo "$hello" | json 'd["keys"]["available"] is False and d["keys"]["on"] is False' &&
  ok "hello: typing unavailable and off" || fail "hello keys: $hello"
[ "$(launches)" -eq 0 ] && ok "hidden: no window at start" || fail "a hidden start launched a browser"
optionsOnly "while running"  # none of them hands over to the running instance

# ---- a second start asks the first for its window
start=$(date +%s%N)
PATH="$bin" "$timeout" 20 "$qolu" >"$work/second.out" 2>"$work/second.err"
rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
[ $rc -eq 0 ] && ok "second start exits 0 (${ms} ms)" || fail "second start exited $rc"
[ $ms -lt 5000 ] || fail "second start took ${ms} ms"
for _ in $(seq 50); do [ "$(launches)" -ge 1 ] && break; sleep 0.1; done
expected="--app=$base/?t=$token
--user-data-dir=$data/window
--window-size=1240,860
--no-first-run
--no-default-browser-check
--disable-features=Translate,msEdgeSidebarV2,EdgeCollections,msEdgeShopping,msUndersideButton
--hide-crash-restore-bubble
--disable-background-networking
--disable-component-update
--disable-sync
--no-pings
--disable-domain-reliability
--no-service-autorun
--end--"
if [ "$(launches)" -eq 1 ] && [ "$(cat "$argv")" = "$expected" ]; then
  ok "the first instance launched the browser with its 13 arguments"
else
  fail "browser launches: $(launches); arguments:"; cat "$argv" 2>/dev/null
fi
json 'd["profile"]["content_settings"]["exceptions"]["media_stream_mic"]["http://127.0.0.1:47821,*"] == {"setting": 1}' \
  <"$data/window/Default/Preferences" && ok "profile allows the microphone for the pages" ||
  fail "Preferences: $(cat "$data/window/Default/Preferences" 2>/dev/null)"

# ---- a second start with --switch: typing on is asked for, no window
keysBefore=$(grep -c '"type":"keys"' "$work/events")
PATH="$bin" "$timeout" 20 "$qolu" --switch >"$work/switch.out" 2>"$work/switch.err"
rc=$?
[ $rc -eq 0 ] && ok "second --switch start exits 0" || fail "second --switch start exited $rc"
keysSent() { [ "$(grep -c '"type":"keys"' "$work/events")" -gt "$keysBefore" ]; }
for _ in $(seq 30); do keysSent && break; sleep 0.1; done
keysSent && ok "--switch reached the first instance (keys message sent)" ||
  fail "no keys message after --switch"
sleep 1
[ "$(launches)" -eq 1 ] && ok "--switch opened no window" || fail "--switch launched a browser"
curl -s -H "$auth" "$base/api/hello" | json 'd["keys"]["on"] is False' && ok "typing stays off without a hook" ||
  fail "typing went on without a hook"
kill -0 "$first" 2>/dev/null || die "the first instance ended early"

# ---- the last page goes: typing off, no switch, so the program ends by itself
kill "$events"
wait "$events" 2>/dev/null
forget "$events"
if waitExit "$first" 15; then
  wait "$first"
  rc=$?
  forget "$first"
  [ $rc -eq 0 ] && ok "ended by itself after the last page closed" || fail "ended with code $rc"
else
  fail "still running 15 s after the last page closed"
fi

# ---- the fixed port taken by another program: a fallback port
python3 -c '
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past connections may linger in TIME_WAIT
s.bind(("127.0.0.1", 47821))
s.listen(8)
print("held", flush=True)
time.sleep(120)' >"$work/holder.out" 2>"$work/holder.err" &
holder=$!
pids+=("$holder")
for _ in $(seq 50); do grep -q held "$work/holder.out" && break; sleep 0.1; done
grep -q held "$work/holder.out" || die "could not hold port $port: $(cat "$work/holder.err")"

PATH="$bin" "$qolu" --hidden >"$work/third.out" 2>"$work/third.err" &
third=$!
pids+=("$third")
fallback=""
for _ in $(seq 100); do
  fallback=$(listenPort "$third")
  [ -n "$fallback" ] && break
  kill -0 "$third" 2>/dev/null || break
  sleep 0.1
done
for _ in $(seq 20); do [ -s "$work/third.out" ] && break; sleep 0.1; done
token=$(sed -n 's/^http:.*[?]t=//p' "$work/third.out" | head -n 1)
if [ -n "$fallback" ] && [ "$fallback" != "$port" ] &&
  curl -s -H "X-QOLU-Token: $token" "http://127.0.0.1:$fallback/api/hello" | json 'd["desktop"] is True'; then
  ok "serves on fallback port $fallback while $port is taken"
else
  fail "no answer on a fallback port (found '${fallback}')"; cat "$work/third.err"
fi

# ---- the port is recorded, and a second start reaches the first instance there
[ "$(cat "$data/port" 2>/dev/null)" = "$fallback" ] && ok "the data folder records port $fallback" ||
  fail "the port file holds '$(cat "$data/port" 2>/dev/null)', not $fallback"
before=$(launches)
start=$(date +%s%N)
PATH="$bin" "$timeout" 20 "$qolu" >"$work/fourth.out" 2>"$work/fourth.err"
rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
for _ in $(seq 50); do [ "$(launches)" -gt "$before" ] && break; sleep 0.1; done
[ $rc -eq 0 ] && [ "$(launches)" -gt "$before" ] &&
  ok "a second start handed over on port $fallback (${ms} ms): the first opened its window" ||
  fail "hand-over to the fallback port: exit $rc, launches $before -> $(launches)"
kill "$third"
wait "$third" 2>/dev/null
forget "$third"

# ---- a first instance that holds the lock and accepts connections but never answers
python3 -c '
import fcntl, socket, sys, time
lock = open(sys.argv[1] + "/qolu.lock", "a")
fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(sys.argv[1] + "/port", "w").write(str(s.getsockname()[1]))
print("hung", flush=True)
time.sleep(120)' "$data" >"$work/hung.out" 2>"$work/hung.err" &
hung=$!
pids+=("$hung")
for _ in $(seq 50); do grep -q hung "$work/hung.out" && break; sleep 0.1; done
grep -q hung "$work/hung.out" || die "could not start the hung instance: $(cat "$work/hung.err")"
start=$(date +%s%N)
PATH="$bin" "$timeout" 60 "$qolu" >"$work/fifth.out" 2>"$work/fifth.err"
rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
[ $rc -eq 0 ] && [ $ms -lt 10000 ] && ok "a second start gives up on a hung first instance (${ms} ms)" ||
  fail "with a hung first instance the second start exited $rc after ${ms} ms"
kill "$hung"
wait "$hung" 2>/dev/null
forget "$hung"

if [ $fails -gt 0 ]; then
  echo "$fails check(s) failed"
  exit 1
fi
echo "all qolu checks passed"
