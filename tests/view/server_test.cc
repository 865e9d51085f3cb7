// The view's server in this process, on a real loopback socket, served by the serve loop on a
// thread of its own: what it does with requests that lie and pages that misbehave.
#include "sim/view/server.h"

#include "platform/files.h"
#include "platform/server.h"
#include "sim/layout/loader.h"
#include "sim/view/websocket.h"
#include "tests/http_client.h"
#include "tests/sim/fixture.h"
#include "tests/wait_until.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The serve loop on a thread of its own, as qelma runs it on its main thread; the view's
// sockets and the work the test hands it are served there, one at a time.
class ServeThread {
 public:
  ~ServeThread() { End(); }
  void Begin() {
    thread_ = std::thread([] { EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK); });
  }
  void End() {
    if (!thread_.joinable()) return;
    OlePostToServer([](void *) { OleStopServing(); }, nullptr);
    thread_.join();
  }

 private:
  std::thread thread_;
};

// Runs fn on the serving thread, where the model may be touched, and waits for it.
void OnLoop(const std::function<void()> &fn) {
  struct Work {
    const std::function<void()> *fn;
    std::promise<void> done;
  } work{&fn, std::promise<void>()};
  std::future<void> done = work.done.get_future();
  OlePostToServer(
      [](void *p) {
        Work *w = static_cast<Work *>(p);
        (*w->fn)();
        w->done.set_value();
      },
      &work);
  done.wait();
}

using http_client::Connect;
using http_client::ReadToEnd;
using http_client::SendAll;

// A masked client frame.
std::string ClientFrame(int first, const std::string &payload, uint64_t declared = UINT64_MAX) {
  uint64_t n = declared == UINT64_MAX ? payload.size() : declared;
  std::string f(1, (char)first);
  if (n < 126) {
    f += (char)(0x80 | n);
  } else if (n <= 0xFFFF) {
    f += (char)(0x80 | 126);
    f += (char)(n >> 8);
    f += (char)n;
  } else {
    f += (char)(0x80 | 127);
    for (int i = 7; i >= 0; i--) f += (char)(n >> (i * 8));
  }
  const char mask[4] = {1, 2, 3, 4};
  f.append(mask, 4);
  for (size_t i = 0; i < payload.size(); i++) f += (char)(payload[i] ^ mask[i % 4]);
  return f;
}

struct Frame {
  int opcode = -1;  // -1: the connection ended first
  std::string payload;
};

bool RecvExactly(int fd, size_t n, std::string *out) {
  out->clear();
  char buf[65536];
  while (out->size() < n) {
    ssize_t got = recv(fd, buf, std::min(sizeof buf, n - out->size()), 0);
    if (got <= 0) return false;
    out->append(buf, (size_t)got);
  }
  return true;
}

Frame ReadFrame(int fd) {
  Frame f;
  std::string h;
  if (!RecvExactly(fd, 2, &h)) return f;
  uint64_t len = (unsigned char)h[1] & 0x7F;
  std::string ext;
  if (len == 126 && RecvExactly(fd, 2, &ext))
    len = (unsigned char)ext[0] << 8 | (unsigned char)ext[1];
  if (len == 127 && RecvExactly(fd, 8, &ext)) {
    len = 0;
    for (char c : ext) len = len << 8 | (unsigned char)c;
  }
  if (!RecvExactly(fd, (size_t)len, &f.payload)) return f;
  f.opcode = (unsigned char)h[0] & 0x0F;
  return f;
}

// The next text frame on a page of `type` ("reply", "diff"; the other frames and pongs before
// it skipped), or what ended the wait.
std::string NextOf(int fd, const std::string &type) {
  for (;;) {
    Frame f = ReadFrame(fd);
    if (f.opcode == sim::view::kWsPong) continue;
    if (f.opcode != sim::view::kWsText) return "frame " + std::to_string(f.opcode);
    if (f.payload.find("\"type\":\"" + type + "\"") != std::string::npos) return f.payload;
  }
}
std::string NextReply(int fd) { return NextOf(fd, "reply"); }

class ViewServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qelco-viewserver-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    home_ = tmpl;
    setenv("OLE_HOME", home_.c_str(), 1);
    unsetenv("QELMA_VIEW_PORT");
  }
  void TearDown() override {
    loop_.End();
    server_.reset();
    RemoveTree(home_);
  }
  // Starts a server with these settings, and the loop that serves it; its port and secret are
  // read from its address.
  void Start(sim::view::ViewSettings settings = sim::view::ViewSettings()) {
    server_ = std::make_unique<sim::view::ViewServer>(
        t_.s, [this](const std::string &line) { Log(line); }, settings);
    ASSERT_TRUE(server_->Start());
    loop_.Begin();
    char secret[64] = "";
    ASSERT_EQ(sscanf(server_->Url().c_str(), "http://127.0.0.1:%d/%32[0-9a-f]/", &port_, secret),
              2);
    secret_ = secret;
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Post(const std::string &line, const std::string &declared = "") {
    int fd = Connect(port_);
    SendAll(fd,
            "POST /" + secret_ + "/action HTTP/1.1\r\nHost: " + Host() + "\r\nContent-Length: " +
                (declared.empty() ? std::to_string(line.size()) : declared) + "\r\n\r\n" + line);
    std::string got = ReadToEnd(fd);
    close(fd);
    return got;
  }
  int OpenPage(int rcvbuf = 0) {
    int fd = Connect(port_, rcvbuf);
    SendAll(fd, "GET /" + secret_ + "/ws HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: http://" +
                    Host() +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: "
                    "13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) head += c;
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "HTTP/1.1 101 Switching Protocols");
    EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
              std::string::npos);
    return fd;
  }
  void Log(const std::string &line) {
    std::lock_guard<std::mutex> lock(logMu_);
    log_.push_back(line);
  }
  bool Logged(const std::string &line) {
    std::lock_guard<std::mutex> lock(logMu_);
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  // Whether signal n's Initiate has lit its exits, asked on the serving thread.
  bool Initiated(int n) {
    bool initiated = false;
    OnLoop([&] { initiated = t_.il().Initiated(t_.Sig(n)); });
    return initiated;
  }

  simtest::Sim t_;
  std::unique_ptr<sim::view::ViewServer> server_;
  ServeThread loop_;  // ended before the server goes
  std::string home_, secret_;
  int port_ = 0;
  std::mutex logMu_;
  std::vector<std::string> log_;
};

std::string BodyOf(const std::string &answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }
std::string StatusOf(const std::string &answer) { return answer.substr(0, answer.find("\r\n")); }

std::string NextDiff(int fd) { return NextOf(fd, "diff"); }

// An action is carried out before its reply goes out, and what it changed is pushed to every
// open page after that reply; a change made on the serving thread by anyone else (as a call of
// an automation client is) is pushed too.
TEST_F(ViewServerTest, AnActionIsDoneByItsReplyAndEveryPageIsPushedTheChange) {
  Start();
  int actor = OpenPage(), watcher = OpenPage();
  SendAll(actor, ClientFrame(0x81, "5 Signal 12 Initiate"));
  EXPECT_EQ(NextReply(actor), "{\"type\":\"reply\",\"id\":5,\"ok\":true,\"answer\":true}");
  EXPECT_TRUE(Initiated(12));
  for (int page : {actor, watcher}) {
    std::string diff = NextDiff(page);
    EXPECT_NE(diff.find("\"signals\":{\"12\":"), std::string::npos) << diff;
  }
  EXPECT_EQ(BodyOf(Post("Signal 16 Initiate")), "{\"type\":\"reply\",\"ok\":true,\"answer\":true}");
  EXPECT_TRUE(Initiated(16));
  for (int page : {actor, watcher}) {
    std::string diff = NextDiff(page);
    EXPECT_NE(diff.find("\"signals\":{\"16\":"), std::string::npos) << diff;
  }
  int train = 0;
  OnLoop([&] { train = t_.NewTrain(101, 5); });
  for (int page : {actor, watcher}) {
    std::string diff = NextDiff(page);
    EXPECT_NE(diff.find("\"trains\":{\"" + std::to_string(train) + "\":"), std::string::npos)
        << diff;
  }
  close(actor);
  close(watcher);
}

// A body shorter than its Content-Length is refused, not run as the shorter line it would
// be; one that trickles in is refused at the body deadline. Neither reaches the model.
TEST_F(ViewServerTest, ShortAndTrickledBodiesAreRefused) {
  sim::view::ViewSettings s;
  s.bodyMs = 200;
  Start(s);
  int train = 0;
  OnLoop([&] { train = t_.NewTrain(101, 5); });
  int fd = Connect(port_);
  SendAll(fd, "POST /" + secret_ + "/action HTTP/1.1\r\nHost: " + Host() +
                  "\r\nContent-Length: 17\r\n\r\nTrain " + std::to_string(train) + " Speed 10");
  shutdown(fd, SHUT_WR);  // "Train 1 Speed 100" with its last byte missing
  std::string answer = ReadToEnd(fd);
  close(fd);
  EXPECT_EQ(StatusOf(answer), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(BodyOf(answer), "The body is shorter than its Content-Length.\n");
  OnLoop([&] { EXPECT_EQ(t_.TrainNo(train).speed, 5); });

  fd = Connect(port_);
  SendAll(fd, "POST /" + secret_ + "/action HTTP/1.1\r\nHost: " + Host() +
                  "\r\nContent-Length: 18\r\n\r\nSignal 12");
  answer = ReadToEnd(fd);  // the rest never comes
  close(fd);
  EXPECT_EQ(StatusOf(answer), "HTTP/1.1 408 Request Timeout");
  EXPECT_FALSE(Initiated(12));
  EXPECT_EQ(StatusOf(Post("Signal 12 Initiate", "x")), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(StatusOf(Post(std::string(300, 'x'))), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(StatusOf(Post(std::string(257, 'x'))), "HTTP/1.1 413 Payload Too Large");
  std::string longest = "Signal 12 Initiate";  // the limit itself, 256 bytes
  longest.resize(256, ' ');
  EXPECT_EQ(StatusOf(Post(longest)), "HTTP/1.1 200 OK");
  EXPECT_TRUE(Initiated(12));
}

// Hundreds of connections that trickle their heads hold no worker: the owner's next request
// is answered at once, and each trickler is answered 408 at the head deadline.
TEST_F(ViewServerTest, TricklingHeadsHoldNothingUp) {
  sim::view::ViewSettings s;
  s.headMs = 300;
  Start(s);
  std::vector<int> tricklers;
  for (int i = 0; i < 200; i++) {
    int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    SendAll(fd, "GET /");
    tricklers.push_back(fd);
  }
  int fd = Connect(port_);
  SendAll(fd, "GET /" + secret_ + "/status.txt HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  std::string status = ReadToEnd(fd);
  close(fd);
  EXPECT_EQ(StatusOf(status), "HTTP/1.1 200 OK");
  EXPECT_EQ(BodyOf(status).substr(0, 13), "Interlocking ");
  EXPECT_EQ(StatusOf(ReadToEnd(tricklers[0])), "HTTP/1.1 408 Request Timeout");
  for (int t : tricklers) close(t);
  // A head too large is refused as soon as it passes the limit.
  fd = Connect(port_);
  SendAll(fd, "GET /" + secret_ + "/ HTTP/1.1\r\nX: " + std::string(10000, 'a'));
  EXPECT_EQ(StatusOf(ReadToEnd(fd)), "HTTP/1.1 431 Request Header Fields Too Large");
  close(fd);
}

// Every place for a connection taken by requests that need no secret or never end: a refused
// request is closed as soon as it is answered, and a new connection that finds every place
// taken closes the oldest one still sending its body. The owner's request is answered.
TEST_F(ViewServerTest, RefusedAndUnendingRequestsHoldNoPlace) {
  sim::view::ViewSettings s;
  s.headMs = s.bodyMs = 120000;  // nothing here ends by its deadline
  Start(s);
  const std::string status =
      "GET /" + secret_ + "/status.txt HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
  // Requests without the secret, whose clients read the answer and stay.
  std::vector<int> refused;
  for (int i = 0; i < 256; i++) {
    refused.push_back(Connect(port_));
    ASSERT_GE(refused.back(), 0);
    SendAll(refused.back(), "GET / HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
    ASSERT_EQ(StatusOf(http_client::ReadUntil(refused.back(), "address.\n")),
              "HTTP/1.1 403 Forbidden");
  }
  int fd = Connect(port_);
  SendAll(fd, status);
  EXPECT_EQ(StatusOf(ReadToEnd(fd)), "HTTP/1.1 200 OK");
  close(fd);
  for (int r : refused) close(r);

  // Actions whose bodies never end in every place; the owner's next connection closes the
  // oldest, which gets no answer.
  const std::string unending = "POST /" + secret_ + "/action HTTP/1.1\r\nHost: " + Host() +
                               "\r\nContent-Length: 18\r\n\r\nSignal";
  std::vector<int> held;
  for (int i = 0; i < 256; i++) {
    held.push_back(Connect(port_));
    ASSERT_GE(held.back(), 0);
    SendAll(held.back(), unending);
  }
  fd = Connect(port_);
  SendAll(fd, status);
  EXPECT_EQ(StatusOf(ReadToEnd(fd)), "HTTP/1.1 200 OK");
  close(fd);
  pollfd oldest = {held[0], POLLIN, 0};
  ASSERT_EQ(poll(&oldest, 1, http_client::kWaitMs), 1);
  char byte;
  EXPECT_EQ(recv(held[0], &byte, 1, 0), 0);  // closed, nothing said
  for (int h : held) close(h);
  EXPECT_FALSE(Initiated(12));
}

// No answer carries a CORS header, and a preflight passes the checks every request passes.
TEST_F(ViewServerTest, PreflightsPassTheSameChecksAndNoAnswerAllowsOtherOrigins) {
  Start();
  const std::string preflight = "Access-Control-Request-Method: POST\r\n";
  const struct {
    std::string request, status;
  } kCases[] = {
      {"OPTIONS /" + secret_ +
           "/action HTTP/1.1\r\nHost: evil.example\r\nOrigin: "
           "http://evil.example\r\n" +
           preflight + "\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"OPTIONS /" + secret_ + "/action HTTP/1.1\r\nHost: " + Host() +
           "\r\nOrigin: http://evil.example\r\n" + preflight + "\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"OPTIONS /action HTTP/1.1\r\nHost: " + Host() + "\r\n" + preflight + "\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"OPTIONS /" + secret_ + "/action HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: http://" +
           Host() + "\r\n" + preflight + "\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {"OPTIONS /" + secret_ + "/ HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {"GET /" + secret_ + "/ HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: http://" + Host() +
           "\r\n\r\n",
       "HTTP/1.1 200 OK"},
  };
  for (const auto &c : kCases) {
    int fd = Connect(port_);
    SendAll(fd, c.request);
    std::string answer = ReadToEnd(fd);
    close(fd);
    EXPECT_EQ(StatusOf(answer), c.status) << c.request;
    std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    EXPECT_EQ(head.find("Access-Control"), std::string::npos) << c.request;
  }
}

// The frames a page sends are held to the protocol: the size from the header, masking, text
// that is UTF-8, fragments joined; a ping is answered; each breach closes with its code.
TEST_F(ViewServerTest, WebSocketFramesFollowTheProtocol) {
  Start();
  const struct {
    const char *what;
    std::string frames;
    uint16_t code;
  } kCases[] = {
      {"a frame declaring 1 GiB", ClientFrame(0x81, "", 1ull << 30).substr(0, 14), 1009},
      {"an unmasked frame", std::string("\x81\x05") + "1 App", 1002},
      {"text that is not UTF-8", ClientFrame(0x81, "1 Signal \xff"), 1007},
      {"a binary frame", ClientFrame(0x82, "1 Signal 12 Initiate"), 1003},
      {"a line without an id", ClientFrame(0x81, "Signal 12 Initiate"), 1008},
      {"fragments over the limit",
       ClientFrame(0x01, std::string(200, 'x')) + ClientFrame(0x80, std::string(100, 'x')), 1009},
      {"a close", ClientFrame(0x88, "\x03\xe8"), 1000},
  };
  for (const auto &c : kCases) {
    int page = OpenPage();
    SendAll(page, c.frames);
    shutdown(page, SHUT_WR);  // the answer comes even when the page has said all it will
    Frame f;
    do f = ReadFrame(page);
    while (f.opcode == sim::view::kWsText);
    EXPECT_EQ(f.opcode, sim::view::kWsClose) << c.what;
    const std::string code = {(char)(c.code >> 8), (char)(c.code & 0xFF)};
    EXPECT_EQ(f.payload, code) << c.what;
    EXPECT_EQ(ReadToEnd(page), "") << c.what;  // and the server hangs up
    close(page);
  }
  int page = OpenPage();
  SendAll(page, ClientFrame(0x89, "still there?"));
  Frame f;
  do f = ReadFrame(page);
  while (f.opcode == sim::view::kWsText);
  EXPECT_EQ(f.opcode, sim::view::kWsPong);
  EXPECT_EQ(f.payload, "still there?");
  SendAll(page, ClientFrame(0x01, "9 Signal ") + ClientFrame(0x89, "") +
                    ClientFrame(0x80, "12 Initiate"));
  EXPECT_EQ(NextReply(page), "{\"type\":\"reply\",\"id\":9,\"ok\":true,\"answer\":true}");
  close(page);
}

// A long line of sections, so that each load sends every page a large snapshot.
std::string Line(int sections) {
  std::string text;
  for (int i = 1; i <= sections; i++) text += "section " + std::to_string(i) + " 100\n";
  for (int i = 1; i < sections; i++)
    text += "link " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
  return text;
}

// A page that stops reading holds up no other page; when its output has not moved for the
// stall time it is closed; stopping does not wait for it, and the port is free at once.
TEST_F(ViewServerTest, APageThatStopsReadingStallsNoOther) {
  sim::view::ViewSettings s;
  s.stallMs = 300;
  Start(s);
  int stuck = OpenPage(4096);  // never read from here on
  int page = OpenPage();
  // The other page is read all the time, its replies kept.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> replies;
  std::thread reader([&] {
    for (;;) {
      std::string reply = NextReply(page);
      std::lock_guard<std::mutex> lock(mu);
      replies.push_back(reply);
      cv.notify_all();
      if (reply.compare(0, 5, "frame") == 0) return;
    }
  });
  const std::string big = Line(20000);
  for (int i = 0; i < 3; i++) {
    // A new layout each time: every page is sent the whole of it, over 2 MB.
    OnLoop([this, &big] {
      std::string e;
      t_.s->Use(sim::ParseLayout(big, "line.lay", &e), "line.lay");
    });
  }
  // The bounds below catch a page held up for good; a loaded machine may take seconds.
  for (int i = 0; i < 40; i++) {
    SendAll(page, ClientFrame(0x81, std::to_string(i) + " Track 1 Occupied " +
                                        std::to_string(i % 2 ? 0 : 1)));
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return replies.size() > (size_t)i; }))
        << "no reply to action " << i;
    EXPECT_EQ(replies[i].substr(0, 31 + std::to_string(i).size()),
              "{\"type\":\"reply\",\"id\":" + std::to_string(i) + ",\"ok\":true")
        << i;
  }
  // The stuck page is closed once its output has stood still for the stall time.
  EXPECT_TRUE(WaitUntil([this] { return Logged("view: closing a page that does not read"); }))
      << "the page that does not read was never closed";
  ReadToEnd(stuck);  // what was sent before, then the end
  close(stuck);

  int stuckAgain = OpenPage(4096);
  OnLoop([this, &big] {
    std::string e;
    t_.s->Use(sim::ParseLayout(big, "line.lay", &e), "line.lay");
  });
  auto stopped = std::async(std::launch::async, [this] {
    loop_.End();
    server_->Stop();
  });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  reader.join();  // the page was told the server goes away
  EXPECT_EQ(replies.back(), "frame 8");
  setenv("QELMA_VIEW_PORT", std::to_string(port_).c_str(), 1);
  sim::view::ViewServer next(t_.s, [](const std::string &) {});
  EXPECT_TRUE(next.Start());  // the same port, at once
  next.Stop();
  close(stuckAgain);
  close(page);
}

// The answers waiting for slow readers are bounded over all connections: a snapshot asked for
// while another waits to be read beyond the bound is refused, until that one has been read.
TEST_F(ViewServerTest, AnswersWaitingForSlowReadersAreBounded) {
  sim::view::ViewSettings s;
  s.maxInFlightBytes = 1u << 20;  // less than one snapshot of the line below
  s.stallMs = 120000;             // the slow reader is not closed while the test runs
  Start(s);
  const std::string big = Line(50000);
  OnLoop([this, &big] {
    std::string e;
    t_.s->Use(sim::ParseLayout(big, "line.lay", &e), "line.lay");
  });
  const std::string get =
      "GET /" + secret_ + "/snapshot.json HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
  int slow = Connect(port_, 4096);
  SendAll(slow, get);
  std::string first = http_client::ReadUntil(slow, "\r\n");  // begun, most of it still waiting
  EXPECT_EQ(StatusOf(first), "HTTP/1.1 200 OK");
  int fd = Connect(port_);
  SendAll(fd, get);
  EXPECT_EQ(StatusOf(ReadToEnd(fd)), "HTTP/1.1 503 Service Unavailable");
  close(fd);
  std::string whole = first + ReadToEnd(slow);
  close(slow);
  EXPECT_GT(BodyOf(whole).size(), 4u << 20);
  EXPECT_EQ(BodyOf(whole).back(), '}');
  fd = Connect(port_);
  SendAll(fd, get);
  EXPECT_EQ(StatusOf(ReadToEnd(fd)), "HTTP/1.1 200 OK");
  close(fd);
}

// A connection from another user's socket is closed before anything is read from it.
TEST_F(ViewServerTest, AnotherUsersConnectionIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  Start();
  const std::string request =
      "GET /" + secret_ + "/status.txt HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    // System calls only: the server's thread may have held the allocator's lock at the fork,
    // and the child would wait on it for ever. Connect bounds each read.
    close(fds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    static char answer[4096];
    static const char kNone[] = "no connection", kClosed[] = "closed unanswered",
                      kSilent[] = "neither answered nor closed";
    int fd = Connect(port_);
    size_t got = 0;
    ssize_t n = 0;
    if (fd >= 0 && SendAll(fd, request))
      while (got < sizeof answer && (n = read(fd, answer + got, sizeof answer - got)) > 0)
        got += (size_t)n;
    // A reset is a close too; only a read that ran out of time is silence.
    bool silent = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    const char *say = fd < 0 ? kNone : silent ? kSilent : got == 0 ? kClosed : answer;
    size_t length = say == answer ? got : strlen(say);
    _exit(write(fds[1], say, length) == (ssize_t)length ? 0 : 4);
  }
  close(fds[1]);
  char buf[4096];
  std::string got(buf, ReadWithin(fds[0], buf, sizeof buf));
  close(fds[0]);
  int status = 0;
  EXPECT_TRUE(WaitChild(child, &status)) << "the other user's client did not end";
  EXPECT_EQ(got, "closed unanswered");
  EXPECT_TRUE(Logged("view: refusing connections from user 65534"));
  // This user's requests are answered as before.
  int fd = Connect(port_);
  SendAll(fd, "GET /" + secret_ + "/status.txt HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  EXPECT_EQ(StatusOf(ReadToEnd(fd)), "HTTP/1.1 200 OK");
  close(fd);
}

}  // namespace
