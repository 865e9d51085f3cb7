// The descriptors and timers a server program adds to the serve loop: called back on the
// serving thread beside the class objects' clients, timers in the order they fall due, and
// nothing called again once removed, not even later in the same round.
#include "platform/portable/clock.h"
#include "platform/serve_loop.h"
#include "platform/server.h"
#include "tests/transport/helpers.h"
#include "tests/transport/test_object.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace transport_test {
namespace {

const long long kHourMs = 3600 * 1000;

// A connected pair of sockets, each end bounded in how long a read waits.
struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
    timeval bound = {30, 0};
    for (int end : fd) setsockopt(end, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  }
  ~SocketPair() {
    close(fd[0]);
    close(fd[1]);
  }
};

void Stop(void *) { OleStopServing(); }

// Stops serving at the next turn of the loop.
void StopNextTurn() {
  serve::At(MonotonicMs(), [] { OleStopServing(); });
}

// A socket the loop watches is served on the serving thread while a client of the class
// objects is served there too: one thread, both kinds of work.
TEST(ServeLoopWatches, AWatchedSocketIsServedBesideTheClassObjects) {
  OleInitialize(nullptr);
  TestHome home;
  home.RegisterTestServer();
  DWORD cookie = 0;
  ASSERT_EQ(RegisterTestFactory(&cookie), S_OK);
  SocketPair pair;
  std::vector<std::thread::id> servedOn;
  serve::Id watch = serve::Watch(pair.fd[0], POLLIN, [&](short) {
    char buf[64];
    ssize_t n = recv(pair.fd[0], buf, sizeof buf, 0);
    servedOn.push_back(std::this_thread::get_id());
    if (n > 0) send(pair.fd[0], buf, (size_t)n, MSG_NOSIGNAL);  // echoes
  });
  LONG answered = 0;
  std::string echoed;
  std::thread client([&] {
    OleInitialize(nullptr);
    IDispatch *obj = nullptr;
    if (CoCreateInstance(kTestClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                         reinterpret_cast<void **>(&obj)) == S_OK) {
      send(pair.fd[1], "ping", 4, MSG_NOSIGNAL);
      answered = GetInt(obj, u"Int");
      char buf[4];
      ssize_t got = 0, n = 0;
      while (got < 4 && (n = recv(pair.fd[1], buf + got, sizeof buf - (size_t)got, 0)) > 0)
        got += n;
      echoed.assign(buf, (size_t)got);
      obj->Release();
    }
    OleUninitialize();
    OlePostToServer(Stop, nullptr);
  });
  EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK);
  client.join();
  serve::Unwatch(watch);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  OleUninitialize();
  EXPECT_EQ(answered, 42);
  EXPECT_EQ(echoed, "ping");
  ASSERT_FALSE(servedOn.empty());
  for (auto id : servedOn) EXPECT_EQ(id, std::this_thread::get_id());
}

// What a callback removes is not called, even when the poll found it ready in the same round;
// a watch that asks for no events is not called for input until it asks for it.
TEST(ServeLoopWatches, RemovedWatchesAreNotCalledAndEventsAreThoseAskedFor) {
  SocketPair a, b, c;
  for (SocketPair *p : {&a, &b, &c}) ASSERT_EQ(send(p->fd[1], "x", 1, 0), 1);  // all readable
  std::vector<std::string> calls;
  serve::Id watchA = 0, watchB = 0, watchC = 0;
  watchA = serve::Watch(a.fd[0], POLLIN, [&](short) {
    calls.push_back("a");
    serve::Unwatch(watchB);  // later in this same round
    serve::Unwatch(watchA);  // itself, while it runs; its input is left unread
  });
  watchB = serve::Watch(b.fd[0], POLLIN, [&](short) { calls.push_back("b"); });
  watchC = serve::Watch(c.fd[0], 0, [&](short revents) {
    calls.push_back(revents & POLLIN ? "c input" : "c other");
    serve::Unwatch(watchC);
    StopNextTurn();
  });
  serve::At(MonotonicMs(), [&] {
    calls.push_back("timer");
    serve::SetEvents(watchC, POLLIN);
  });
  EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "timer", "c input"}));
}

// Timers due together run in the order they fell due, whatever order they were set in; one
// cancelled by an earlier one in the same round does not run; one set by a timer runs in a
// later turn even when it is already due; one not yet due holds nothing up.
TEST(ServeLoopTimers, TimersRunInTheOrderTheyFallDue) {
  std::vector<std::string> order;
  long long now = MonotonicMs();
  serve::Id later = serve::At(now + kHourMs, [&] { order.push_back("in an hour"); });
  serve::Id second = serve::At(now - 20, [&] { order.push_back("second"); });
  serve::At(now - 10, [&] { order.push_back("third"); });
  serve::At(now - 30, [&] {
    order.push_back("first");
    serve::Cancel(second);
    serve::At(now - 100, [&] {
      order.push_back("set by the first");
      OleStopServing();
    });
  });
  EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK);
  serve::Cancel(later);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "third", "set by the first"}));
  EXPECT_EQ(OleServe(0, nullptr, nullptr), E_UNEXPECTED);  // nothing is left to serve
}

// A listener hands each connection over with its peer's address; once it is removed it takes
// no more, and what waits stays queued for the next listener on the socket.
TEST(ServeLoopListen, AListenerHandsOverConnectionsUntilItIsRemoved) {
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  const char name[] = "qelco-loop-test-";  // an abstract name: no file to remove
  memcpy(addr.sun_path + 1, name, sizeof name - 1);
  std::string unique = std::to_string(getpid());
  memcpy(addr.sun_path + sizeof name, unique.data(), unique.size());
  socklen_t addrLen = (socklen_t)(offsetof(sockaddr_un, sun_path) + sizeof name + unique.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), addrLen), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  int clients[2];
  for (int &fd : clients) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), addrLen), 0);
  }
  std::vector<int> families;
  serve::Id listening = 0;
  auto take = [&](int fd, const sockaddr_storage &peer, socklen_t) {
    families.push_back(peer.ss_family);
    close(fd);
    serve::Unwatch(listening);
    StopNextTurn();
  };
  listening = serve::Listen(listener, SOCK_CLOEXEC, take);
  EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK);
  EXPECT_EQ(families, (std::vector<int>{AF_UNIX}));  // the second waits
  listening = serve::Listen(listener, SOCK_CLOEXEC, take);
  EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK);
  EXPECT_EQ(families, (std::vector<int>{AF_UNIX, AF_UNIX}));
  for (int fd : clients) close(fd);
  close(listener);
}

// Output that waits is timed from when its peer last took any of it; output queued again
// after all had gone is timed afresh.
TEST(OutputStall, TimedFromTheLastMove) {
  const int kLimit = 100;
  const struct {
    size_t queued;
    uint64_t sent;
    long long now;
    long long due;  // -1: nothing waits
    bool over;
  } kSteps[] = {
      {0, 0, 1000, -1, false},                                // nothing queued
      {50, 0, 1000, 1100, false},                             // queued: the clock starts
      {50, 0, 1099, 1100, false},                             // nothing moved, not yet over
      {50, 0, 1100, 1100, true},                              // the limit itself is over
      {30, 20, 1150, 1250, false},                            // some taken: timed again from now
      {30, 20, 1300, 1250, true},  {0, 50, 1400, -1, false},  // all sent
      {10, 50, 1500, 1600, false},  // queued again, nothing more sent: timed from now
  };
  serve::OutputStall stall;
  for (const auto &s : kSteps) {
    stall.Note(s.queued, s.sent, s.now);
    EXPECT_EQ(stall.Due(kLimit), s.due) << "at " << s.now;
    EXPECT_EQ(stall.Over(s.now, kLimit), s.over) << "at " << s.now;
  }
}

}  // namespace
}  // namespace transport_test
