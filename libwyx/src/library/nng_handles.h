// Owners of nng's handles, so that every socket, aio and message is released
// on every path.

#ifndef LIBWYX_LIBRARY_NNG_HANDLES_H_
#define LIBWYX_LIBRARY_NNG_HANDLES_H_

#include <nng/nng.h>

#include <atomic>
#include <string_view>
#include <utility>

#include "transport/socket_closer.h"

namespace libwyx {

class Socket {
 public:
  Socket() = default;
  explicit Socket(nng_socket socket) : socket_(socket), open_(true) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { Close(); }

  // Closing aborts every operation in progress on the socket with
  // NNG_ECLOSED. Safe to call from several threads.
  //
  // Close does not wait for nng to finish (see CloseSocketLater).
  void Close() {
    if (open_.exchange(false)) CloseSocketLater(socket_);
  }
  nng_socket get() const { return socket_; }

 private:
  nng_socket socket_ = NNG_SOCKET_INITIALIZER;
  std::atomic<bool> open_{false};
};

class Aio {
 public:
  Aio() = default;
  Aio(const Aio&) = delete;
  Aio& operator=(const Aio&) = delete;
  ~Aio() {
    if (aio_ != nullptr) nng_aio_free(aio_);
  }
  // An aio without completion callback, for waiting on it.
  int Allocate() { return nng_aio_alloc(&aio_, nullptr, nullptr); }
  nng_aio* get() const { return aio_; }

 private:
  nng_aio* aio_ = nullptr;
};

class Message {
 public:
  Message() = default;
  explicit Message(nng_msg* msg) : msg_(msg) {}
  Message(Message&& other) noexcept : msg_(std::exchange(other.msg_, nullptr)) {}
  Message& operator=(Message&& other) noexcept {
    if (this != &other) {
      Reset();
      msg_ = std::exchange(other.msg_, nullptr);
    }
    return *this;
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message() { Reset(); }

  void Reset() {
    if (msg_ != nullptr) nng_msg_free(std::exchange(msg_, nullptr));
  }
  // Hands ownership to nng (a successful send takes the message).
  nng_msg* Release() { return std::exchange(msg_, nullptr); }
  bool empty() const { return msg_ == nullptr; }
  std::string_view body() const {
    return {static_cast<const char*>(nng_msg_body(msg_)), nng_msg_len(msg_)};
  }

 private:
  nng_msg* msg_ = nullptr;
};

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_NNG_HANDLES_H_
