// The live view: an HTTP and WebSocket server on the loopback interface that serves the page,
// pushes what changes in the simulation to every open page, and takes the actions a person
// makes on it. Its sockets and deadlines are served by the loop that serves the automation
// clients (platform/serve_loop.h), on that one thread and without ever blocking, so no
// connection can hold up another and the model stays single-threaded. docs/view.md describes
// the address, the checks and the messages.
#ifndef SIM_VIEW_SERVER_H
#define SIM_VIEW_SERVER_H

#include "sim/model/simulator.h"

#include <functional>
#include <memory>
#include <string>

namespace sim {
namespace view {

// What the server waits for; tests lower the times.
struct ViewSettings {
  int headMs = 5000;   // the whole head of a request must arrive within this
  int bodyMs = 5000;   // and its body within this of the head
  int stallMs = 3000;  // a connection whose output has not moved for this long is closed
  // Answers waiting to be read, over all connections: a snapshot or status asked for beyond
  // this (while others wait) is refused for now.
  size_t maxInFlightBytes = 64u << 20;
};

class ViewServer {
 public:
  using LogFn = std::function<void(const std::string &)>;
  ViewServer(std::shared_ptr<Simulator> sim, LogFn log, ViewSettings settings = ViewSettings());
  ~ViewServer();
  ViewServer(const ViewServer &) = delete;
  ViewServer &operator=(const ViewServer &) = delete;

  // Listens on 127.0.0.1 (port QELMA_VIEW_PORT, or a free one), adds its socket to the serve
  // loop, hooks the simulation's change notice and writes the address file. False, with the
  // reason logged, when it cannot. Start, Stop and Status run on the serving thread, or on the
  // thread that will serve before it does, or after it has stopped.
  bool Start();
  // Stops serving and removes the address file. Also done by the destructor.
  void Stop();
  const std::string &Url() const;
  // The state as `qelma /status` prints it, tables or (json) the snapshot the pages have.
  std::string Status(bool json);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_SERVER_H
