// The live view: an HTTP and WebSocket server on the loopback interface that serves the page,
// pushes what changes in the simulation to every open page, and takes the actions a person
// makes on it. The model stays single-threaded: the server's threads only ever reach it through
// work posted to the serving thread. docs/view.md describes the address, the checks and the
// messages.
#ifndef SIM_VIEW_SERVER_H
#define SIM_VIEW_SERVER_H

#include "sim/model/simulator.h"

#include <functional>
#include <memory>
#include <string>

namespace sim {
namespace view {

class ViewServer {
 public:
  using LogFn = std::function<void(const std::string &)>;
  ViewServer(std::shared_ptr<Simulator> sim, LogFn log);
  ~ViewServer();
  ViewServer(const ViewServer &) = delete;
  ViewServer &operator=(const ViewServer &) = delete;

  // Listens on 127.0.0.1 (port QELMA_VIEW_PORT, or a free one), hooks the simulation's change
  // notice and writes the address file. False, with the reason logged, when it cannot.
  bool Start();
  // Stops serving and removes the address file. Also done by the destructor.
  void Stop();
  const std::string &Url() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_SERVER_H
