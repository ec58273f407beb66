#!/usr/bin/env bash
# Runs translate_wine.exe under Wine against fake_services.py on 127.0.0.1.
#   translate_wine.sh path/to/translate_wine.exe WORK_DIR
set -euo pipefail
exe=$1 work=$2 here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
: >"$work/requests.log"
python3 "$here/fake_services.py" "$port" "$work/requests.log" &
fake=$!
source "$here/../wine/wine_env.sh" "$work"
trap 'kill $fake 2>/dev/null || true; wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1 || true' EXIT
for i in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null && break; sleep 0.1; done
o="http://127.0.0.1:$port"
cat >"$work/services.json" <<JSON
{"google":"$o","google2":"$o","myMemory":"$o","lingvaHosts":["$o"],"probes":["127.0.0.1:$port"],"timeoutMs":1000}
JSON
export QOLU_SERVICES="Z:$(echo "$work/services.json" | tr / '\\')"
export WINEDEBUG=-all
set +e
qolu_wine "$exe"
rc=$?
set -e
echo "--- requests seen by the fake"
cat "$work/requests.log"
exit $rc
