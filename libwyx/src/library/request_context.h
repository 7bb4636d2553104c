// One nng request context on a connection's socket: a private lane for
// requests and their replies. nng pairs each reply with its request; sending
// a new request abandons the one before, whose reply nng then drops.
// Not thread-safe: its owner serialises the calls.

#ifndef LIBWYX_LIBRARY_REQUEST_CONTEXT_H_
#define LIBWYX_LIBRARY_REQUEST_CONTEXT_H_

#include <nng/nng.h>

#include <memory>
#include <string_view>

#include "library/deadline.h"
#include "library/nng_handles.h"
#include "wire/frame.h"

namespace libwyx {

class RequestContext {
 public:
  // Status.
  static int32_t Open(nng_socket socket, std::unique_ptr<RequestContext>* out);

  RequestContext() = default;
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;
  ~RequestContext();

  // Closes the context; calls after it fail as closed. The owner closes it
  // before it closes the socket: nng 1.5.2 can crash closing a context while
  // the socket is being closed on another thread.
  void Close();

  // Status; the frame's topic and payload must fit its limits.
  int32_t Send(const wire::FrameHeader& header, std::string_view topic,
               std::string_view payload, const Deadline& deadline);
  // Status; on success `reply` holds the reply's bytes.
  int32_t Receive(const Deadline& deadline, Message* reply);

  // Sends a request and waits for its reply within one deadline. Status: the
  // transport's, a malformed or unmatched reply's, or else the reply's own.
  // On success `frame` points into `reply`.
  int32_t Call(const wire::FrameHeader& header, std::string_view topic,
               std::string_view payload, const Deadline& deadline, Message* reply,
               wire::FrameView* frame);

 private:
  nng_ctx ctx_ = NNG_CTX_INITIALIZER;
  bool open_ = false;
  Aio aio_;
};

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_REQUEST_CONTEXT_H_
