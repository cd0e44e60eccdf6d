// Server liveness helpers.
