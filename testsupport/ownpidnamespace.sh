#!/bin/sh
# Runs a command in a PID namespace of its own, with its own /proc, so that a test that ends
# every "SarvelServer" process by name sees, and can end, only the processes it started itself.
# Where the system allows no such namespace the command runs as it is: its tests are serial, so
# no other test's stand-in runs beside them.
set -e
if unshare --user --map-root-user --pid --fork --mount-proc --kill-child true 2>/dev/null; then
  exec unshare --user --map-root-user --pid --fork --mount-proc --kill-child "$@"
fi
echo "ownpidnamespace: no PID namespace available; running in the shared one" >&2
exec "$@"
