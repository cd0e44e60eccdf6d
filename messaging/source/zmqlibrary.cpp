// The ZeroMQ C functions this program calls, loaded on first use.
//
// Linking libzmq costs every run of the front end the loading of ZeroMQ and the libraries it
// needs (Kerberos, the multicast transports, libsodium): a few milliseconds and well over a
// hundred page faults, also for the runs that never speak to a server (help, log listings, the
// graphics diagnostics). The messaging library therefore defines the ZeroMQ functions it uses
// itself; each resolves the real one in the shared library the first time it is called.
//
// A program that also links libzmq (a test with a raw peer) keeps working: its calls to these
// functions land here and go on to the same library, looked up through its own handle.

#include <dlfcn.h>
#include <zmq.h>

#include <cerrno>
#include <cstring>

#include "logger.h"

#ifndef PELLIX_ZMQ_LIBRARY
#define PELLIX_ZMQ_LIBRARY "libzmq.so.5"
#endif

namespace {

void* LibraryHandle() {
  static void* const handle = [] {
    void* loaded = dlopen(PELLIX_ZMQ_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) {
      const char* reason = dlerror();
      QNLOG_ERROR("Failed to load the ZeroMQ library %s: %s", PELLIX_ZMQ_LIBRARY,
                  reason != nullptr ? reason : "unknown error");
    }
    return loaded;
  }();
  return handle;
}

// The real function, or null (logged once, with the library) when ZeroMQ cannot be loaded.
// Loading may change errno, which zmq_errno and zmq_strerror are about to report: it is kept.
template <typename Function>
Function Resolve(const char* name) {
  const int savedErrno = errno;
  void* const handle = LibraryHandle();
  void* const symbol = handle != nullptr ? dlsym(handle, name) : nullptr;
  if (handle != nullptr && symbol == nullptr) {
    QNLOG_ERROR("The ZeroMQ library %s has no function %s", PELLIX_ZMQ_LIBRARY, name);
  }
  errno = savedErrno;
  return reinterpret_cast<Function>(symbol);
}

// What a function returns when the library is missing: its own failure value, with errno saying
// why, as ZeroMQ reports any other failure.
template <typename Result>
Result Unavailable(Result failure) {
  errno = ELIBACC;
  return failure;
}

}  // namespace

#define PELLIX_ZMQ_REAL(name) static const auto real = Resolve<decltype(&::name)>(#name)

extern "C" {

void* zmq_ctx_new() {
  PELLIX_ZMQ_REAL(zmq_ctx_new);
  return real != nullptr ? real() : Unavailable<void*>(nullptr);
}

int zmq_ctx_set(void* context, int option, int value) {
  PELLIX_ZMQ_REAL(zmq_ctx_set);
  return real != nullptr ? real(context, option, value) : Unavailable(-1);
}

int zmq_ctx_term(void* context) {
  PELLIX_ZMQ_REAL(zmq_ctx_term);
  return real != nullptr ? real(context) : Unavailable(-1);
}

int zmq_ctx_destroy(void* context) {
  PELLIX_ZMQ_REAL(zmq_ctx_destroy);
  return real != nullptr ? real(context) : Unavailable(-1);
}

void* zmq_socket(void* context, int type) {
  PELLIX_ZMQ_REAL(zmq_socket);
  return real != nullptr ? real(context, type) : Unavailable<void*>(nullptr);
}

int zmq_close(void* socket) {
  PELLIX_ZMQ_REAL(zmq_close);
  return real != nullptr ? real(socket) : Unavailable(-1);
}

int zmq_setsockopt(void* socket, int option, const void* value, size_t length) {
  PELLIX_ZMQ_REAL(zmq_setsockopt);
  return real != nullptr ? real(socket, option, value, length) : Unavailable(-1);
}

int zmq_getsockopt(void* socket, int option, void* value, size_t* length) {
  PELLIX_ZMQ_REAL(zmq_getsockopt);
  return real != nullptr ? real(socket, option, value, length) : Unavailable(-1);
}

int zmq_bind(void* socket, const char* endpoint) {
  PELLIX_ZMQ_REAL(zmq_bind);
  return real != nullptr ? real(socket, endpoint) : Unavailable(-1);
}

int zmq_connect(void* socket, const char* endpoint) {
  PELLIX_ZMQ_REAL(zmq_connect);
  return real != nullptr ? real(socket, endpoint) : Unavailable(-1);
}

int zmq_send(void* socket, const void* buffer, size_t length, int flags) {
  PELLIX_ZMQ_REAL(zmq_send);
  return real != nullptr ? real(socket, buffer, length, flags) : Unavailable(-1);
}

int zmq_poll(zmq_pollitem_t* items, int count, long timeout) {
  PELLIX_ZMQ_REAL(zmq_poll);
  return real != nullptr ? real(items, count, timeout) : Unavailable(-1);
}

int zmq_msg_init(zmq_msg_t* message) {
  PELLIX_ZMQ_REAL(zmq_msg_init);
  return real != nullptr ? real(message) : Unavailable(-1);
}

int zmq_msg_init_size(zmq_msg_t* message, size_t size) {
  PELLIX_ZMQ_REAL(zmq_msg_init_size);
  return real != nullptr ? real(message, size) : Unavailable(-1);
}

int zmq_msg_close(zmq_msg_t* message) {
  PELLIX_ZMQ_REAL(zmq_msg_close);
  return real != nullptr ? real(message) : Unavailable(-1);
}

int zmq_msg_move(zmq_msg_t* destination, zmq_msg_t* source) {
  PELLIX_ZMQ_REAL(zmq_msg_move);
  return real != nullptr ? real(destination, source) : Unavailable(-1);
}

// A message only exists once zmq_msg_init* succeeded, so the library is loaded by then.
void* zmq_msg_data(zmq_msg_t* message) {
  PELLIX_ZMQ_REAL(zmq_msg_data);
  return real != nullptr ? real(message) : Unavailable<void*>(nullptr);
}

size_t zmq_msg_size(const zmq_msg_t* message) {
  PELLIX_ZMQ_REAL(zmq_msg_size);
  return real != nullptr ? real(message) : Unavailable<size_t>(0);
}

int zmq_msg_more(const zmq_msg_t* message) {
  PELLIX_ZMQ_REAL(zmq_msg_more);
  return real != nullptr ? real(message) : Unavailable(0);
}

int zmq_msg_send(zmq_msg_t* message, void* socket, int flags) {
  PELLIX_ZMQ_REAL(zmq_msg_send);
  return real != nullptr ? real(message, socket, flags) : Unavailable(-1);
}

int zmq_msg_recv(zmq_msg_t* message, void* socket, int flags) {
  PELLIX_ZMQ_REAL(zmq_msg_recv);
  return real != nullptr ? real(message, socket, flags) : Unavailable(-1);
}

int zmq_errno() {
  PELLIX_ZMQ_REAL(zmq_errno);
  return real != nullptr ? real() : errno;
}

const char* zmq_strerror(int error) {
  PELLIX_ZMQ_REAL(zmq_strerror);
  return real != nullptr ? real(error) : std::strerror(error);
}

}  // extern "C"
