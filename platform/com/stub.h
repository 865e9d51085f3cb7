// The server side of one connection: decodes the client's frames, calls the objects it holds
// for that client and answers. Each object id holds one reference, dropped on release or when
// the connection ends.
#ifndef PLATFORM_COM_STUB_H
#define PLATFORM_COM_STUB_H

#include "platform/com/codec.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

// Makes the object an activation request for clsid gets.
typedef HRESULT (*StubCreator)(void *ctx, REFCLSID clsid, IDispatch **out);

class StubConnection {
 public:
  // Takes ownership of fd.
  StubConnection(int fd, StubCreator create, void *ctx);
  ~StubConnection();
  StubConnection(const StubConnection &) = delete;
  StubConnection &operator=(const StubConnection &) = delete;

  int fd() const { return fd_; }
  // Reads what the socket has and answers every whole call in it, stopping early once *stop is
  // set (after that call's reply is sent). False: the connection is over (closed by the peer,
  // malformed input, or a reply that could not be sent); malformed() tells which.
  bool OnReadable(const std::atomic<bool> *stop);
  // Answers calls already buffered (left over from a stop); same result as OnReadable.
  bool Drain(const std::atomic<bool> *stop);
  bool malformed() const { return malformed_; }
  size_t objectCount() const { return objects_.size(); }

 private:
  bool Handle(const wire::Message &msg);
  void Create(const wire::Message &msg, wire::Message *reply);
  void Names(const wire::Message &msg, wire::Message *reply);
  void Invoke(const wire::Message &msg, wire::Message *reply);
  uint32_t Enter(IDispatch *obj);

  int fd_;
  StubCreator create_;
  void *ctx_;
  bool malformed_ = false;
  std::vector<uint8_t> in_;
  std::map<uint32_t, IDispatch *> objects_;
  uint32_t nextId_ = 1;
};

#endif
