#!/usr/bin/env bash
# scripts/build-and-run with the build and pellix stubbed: the demonstration stops its server
# with pellix -k only while that server is registered, since with none registered -k would end
# every server process of the user. Rows: the server runs to the end; it dies after the mapping
# is listed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
failures=0

run_row() {
  local row=$1 dies_after=$2 want_status=$3 want_kills=$4
  local tree
  tree=$(mktemp -d)
  mkdir -p "$tree/scripts" "$tree/bin" "$tree/build/frontend/clifrontend"
  cp "$source_dir/scripts/build-and-run" "$tree/scripts/"
  printf '#!/bin/sh\nexit 0\n' > "$tree/scripts/install-deps"
  printf '#!/bin/sh\nexit 0\n' > "$tree/bin/cmake"
  # The stub pellix: -s starts the server, -k stops it, -S says whether it is on, and the
  # server dies after the command named by the row.
  cat > "$tree/build/frontend/clifrontend/pellix" <<STUB
#!/bin/sh
echo "\$*" >> "$tree/calls"
case "\$1" in
  -s) touch "$tree/on" ;;
  -k) rm -f "$tree/on" ;;
  -S) [ -e "$tree/on" ] && echo "Server SOCKET:localhost:17975 is On" || echo "Server SOCKET:localhost:17975 is Off" ;;
esac
[ "\$1" = "$dies_after" ] && rm -f "$tree/on"
exit 0
STUB
  chmod +x "$tree/bin/cmake" "$tree/build/frontend/clifrontend/pellix"
  local status=0
  PATH="$tree/bin:$PATH" bash "$tree/scripts/build-and-run" > "$tree/out" 2> "$tree/err" || status=$?
  local kills
  kills=$(grep -cx -- "-k" "$tree/calls" || true)
  if [ "$status" != "$want_status" ] || [ "$kills" != "$want_kills" ]; then
    echo "FAILED $row: exit $status (want $want_status), pellix -k run $kills times (want $want_kills)"
    echo "calls:"; cat "$tree/calls"; echo "stderr:"; cat "$tree/err"
    failures=$((failures + 1))
  else
    echo "ok $row"
  fi
  rm -rf "$tree"
}

run_row "the server runs to the end" none 0 1
run_row "the server dies after -l" -l 1 0
exit $failures
