// The server side of one connection: decodes the client's frames, calls the objects it holds
// for that client and answers. Each object id holds one reference, dropped on release or when
// the connection ends. Replies wait in an output queue that is sent without blocking, so one
// client that does not read never holds up the thread that serves the others; while the queue
// is over a high-water mark no further call of that client is answered (nor read).
#ifndef PLATFORM_COM_STUB_H
#define PLATFORM_COM_STUB_H

#include "platform/com/codec.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// What a connection may hold: object ids (per connection and over all connections of the
// process; past either a call that would make one fails with E_OUTOFMEMORY) and queued reply
// bytes before it stops answering. Tests lower them (platform/testing.h).
struct StubLimits {
  size_t objectsPerConnection = 65536;
  size_t objectsInAll = 1 << 20;
  size_t highWater = 256 * 1024;
  size_t payload = wire::kMaxPayload;     // the largest reply payload it sends
  uint8_t version = wire::kTypedVersion;  // the highest protocol version it accepts
};
StubLimits &StubLimitsInForce();

// The type id the server gives an object it hands out (0: none), set by OleSetTypeIds.
DWORD StubTypeIdOf(IDispatch *obj);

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
  // set (after that call's reply is queued) or once the output queue is over the high-water
  // mark. False: the connection is over (closed by the peer, malformed input, or a peer that
  // is gone); malformed() tells which.
  bool OnReadable(const std::atomic<bool> *stop);
  // Sends what the output queue holds, as far as the socket takes it, then answers calls
  // already buffered if the queue has room again; same result as OnReadable.
  bool OnWritable(const std::atomic<bool> *stop);
  // Whether the connection waits to send (poll for POLLOUT) and whether it takes input now
  // (poll for POLLIN): not while its queue is over the high-water mark.
  bool wantsWrite() const { return outStart_ < out_.size(); }
  bool wantsRead() const { return queued() < StubLimitsInForce().highWater; }
  size_t queued() const { return out_.size() - outStart_; }
  uint64_t sent() const { return sent_; }  // reply bytes sent so far
  // Bytes read and not yet answered (a partial frame, or calls held back by a full queue).
  size_t buffered() const { return in_.size(); }
  bool malformed() const { return malformed_; }
  size_t objectCount() const { return objects_.size(); }
  uint8_t version() const { return version_; }  // the version its replies use

 private:
  bool Drain(const std::atomic<bool> *stop);
  bool Flush();
  bool Handle(const wire::Message &msg);
  void Refuse(wire::Message *reply);
  bool Offer(const wire::Message &msg, wire::Message *reply);
  bool Full() const;
  void Create(const wire::Message &msg, wire::Message *reply);
  void Names(const wire::Message &msg, wire::Message *reply);
  void Invoke(const wire::Message &msg, wire::Message *reply);
  uint32_t Enter(IDispatch *obj);

  int fd_;
  StubCreator create_;
  void *ctx_;
  bool malformed_ = false;
  uint8_t version_ = wire::kVersion;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  size_t outStart_ = 0;  // where the unsent part of out_ begins
  uint64_t sent_ = 0;
  std::map<uint32_t, IDispatch *> objects_;
  uint32_t nextId_ = 1;
};

#endif
