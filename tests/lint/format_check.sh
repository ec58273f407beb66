#!/usr/bin/env bash
# Every C++ file of the tree is formatted as .clang-format says, and no include climbs out of the
# layer roots with a relative path (which would get around the layers' include roots).
set -euo pipefail
src=${1:?source dir}
cd "$src"
mapfile -t files < <(find app base engines ime legacy mobile state typing server fonts ui translate \
  assets tests bench -name '*.cpp' -o -name '*.h' | grep -v '^tests/data/' | sort)
bad=0
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/format-check.$$; then
  grep -o '^[^:]*:[0-9]*' /tmp/format-check.$$ | sort -u | head -20 >&2
  echo "format: the files above differ from .clang-format (clang-format -i FILE)" >&2
  bad=1
fi
rm -f /tmp/format-check.$$
if grep -n '#include "\.\./' "${files[@]}"; then
  echo "format: a relative include climbs out of its folder; name the header by its layer folder" >&2
  bad=1
fi
echo "format: ${#files[@]} files checked"
exit $bad
