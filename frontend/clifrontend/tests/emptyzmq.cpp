// Installed under ZeroMQ's shared-object name for a test: it loads, but has none of ZeroMQ's
// functions.
extern "C" {
int pellix_empty_zmq_stand_in = 0;
}
