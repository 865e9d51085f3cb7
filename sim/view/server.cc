#include "sim/view/server.h"

#include "platform/portable/numbers.h"
#include "platform/server.h"
#include "sim/automation/objects.h"
#include "sim/view/actions.h"
#include "sim/view/address.h"
#include "sim/view/assets.h"
#include "sim/view/guard.h"
#include "sim/view/http.h"
#include "sim/view/json.h"
#include "sim/view/peer.h"
#include "sim/view/snapshot.h"
#include "sim/view/websocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace sim {
namespace view {

namespace {

using Clock = std::chrono::steady_clock;

const int kMaxPages = 8;               // open WebSockets
const size_t kMaxConnections = 256;    // beyond these a new connection is closed at once
const size_t kMaxQueued = 32u << 20;   // bytes waiting for one page before it is resynced
const size_t kMaxActionLine = 256;     // an action line is a few short words
const size_t kMaxHead = 8192;          // request line and header fields
const size_t kMaxOutput = 1u << 20;    // a page's output beyond which its input waits
const size_t kMaxPendingActions = 16;  // a page's actions waiting for the simulator
const size_t kReadChunk = 16384;
const auto kLinger = std::chrono::seconds(1);  // reading what a client still sends after us

// Headers of every answer: nothing cached, no scripts or connections but the page's own, no
// framing by other sites, and no Referer that could carry the secret elsewhere. No CORS
// header: the page is same-origin and no other site is to read an answer.
const char kHeaders[] =
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'\r\n";

const struct {
  const char *suffix;
  const char *type;
} kTypes[] = {{".html", "text/html; charset=utf-8"},
              {".js", "text/javascript; charset=utf-8"},
              {".css", "text/css; charset=utf-8"},
              {".svg", "image/svg+xml"}};

const char *TypeOf(const char *name) {
  size_t n = strlen(name);
  for (const auto &t : kTypes) {
    size_t k = strlen(t.suffix);
    if (n > k && strcmp(name + n - k, t.suffix) == 0) return t.type;
  }
  return "application/octet-stream";
}

std::string Answer(int status, const char *reason, const char *type, const std::string &body,
                   bool head = false) {
  char line[256];
  snprintf(line, sizeof line, "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n",
           status, reason, type, body.size());
  return line + std::string(kHeaders) + "Connection: close\r\n\r\n" + (head ? "" : body);
}

std::string Refusal(int status, const char *reason, const char *why) {
  return Answer(status, reason, "text/plain; charset=utf-8", std::string(why) + "\n");
}

const int kNoView = -2;

// QELMA_VIEW_PORT, or 0 for any free port; kNoView for "off"; -1 when it is set but not a port
// number.
int WantedPort() {
  const char *text = getenv("QELMA_VIEW_PORT");
  if (!text || !*text) return 0;
  if (strcmp(text, "off") == 0) return kNoView;
  int port = 0;
  return ReadInteger(text, 1, 65535, &port) ? port : -1;
}

// Whether work handed to the serving thread may still begin: closed when the server stops,
// which then waits for work already running.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;
  int running = 0;
};

// Work for the serving thread. Work not begun when its requester gives up never begins, so
// an action answered as not done is not done later either.
struct Job {
  enum State { kPending, kRunning, kDone, kDropped };
  std::shared_ptr<Gate> gate;
  std::function<void()> work;
  std::function<void()> done;  // wakes the network thread; runs while the gate is held open
  State state = kPending;

  static void Run(const std::shared_ptr<Job> &job) {
    Gate &g = *job->gate;
    {
      std::lock_guard<std::mutex> lock(g.mu);
      if (g.closed || job->state != kPending) return;
      job->state = kRunning;
      g.running++;
    }
    job->work();
    {
      std::lock_guard<std::mutex> lock(g.mu);
      job->state = kDone;
    }
    job->done();
    std::lock_guard<std::mutex> lock(g.mu);
    g.running--;
    g.cv.notify_all();
  }
  // Gives the job up: true when it had not begun and now never will.
  bool Drop() {
    std::lock_guard<std::mutex> lock(gate->mu);
    if (state != kPending) return false;
    state = kDropped;
    return true;
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(gate->mu);
    return state == kDone;
  }
};

void RunPosted(void *p) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()> *>(p));
  (*fn)();
}

}  // namespace

// One open page: what the serving thread has queued for it.
struct Page {
  std::deque<std::shared_ptr<const std::string>> outbox;
  size_t queued = 0;
  bool needFull = true;  // send the whole snapshot next (a new page, or one that fell behind)
};

// One connection, owned by the network thread.
struct Conn {
  enum Phase { kHead, kBody, kServe, kSocket, kLinger };
  int fd = -1;
  Phase phase = kHead;
  std::string in, out;
  Clock::time_point deadline;  // of the head, the body or the linger
  Clock::time_point moved;     // when output last moved, or was queued to an empty buffer
  HttpRequest req;
  bool readEnded = false;
  bool hangUp = false;  // close once the output is written
  bool dead = false;
  // Work on the serving thread this connection waits for, and what to send when it has run
  // (true) or was given up (false).
  struct Waiting {
    std::shared_ptr<Job> job;
    Clock::time_point until;
    std::function<std::string(bool ran)> finish;
  };
  std::vector<Waiting> waiting;
  std::shared_ptr<Page> page;  // a WebSocket's
  std::unique_ptr<WsReader> ws;
};

struct ViewServer::Impl {
  std::shared_ptr<Simulator> sim;
  LogFn log;
  ViewSettings settings;
  Publisher publisher;
  IDispatch *app = nullptr;
  Address address;
  int listenFd = -1, wakeFd = -1;
  std::thread net;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  std::mutex mu;  // pages and the flags below
  std::map<const Conn *, std::shared_ptr<Page>> pages;
  std::atomic<int> pageCount{0};
  bool flushPosted = false;
  std::atomic<bool> stopping{false};

  // Serve thread only.
  uint64_t seq = 0;

  // Network thread only.
  std::vector<std::unique_ptr<Conn>> conns;
  std::set<long> refusedUsers;  // logged once each
  Clock::time_point acceptAgain;

  Impl(std::shared_ptr<Simulator> s, LogFn l, ViewSettings v)
      : sim(std::move(s)), log(std::move(l)), settings(std::move(v)), publisher(*sim) {}

  void Wake() {
    uint64_t one = 1;
    while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  // Hands work to the serving thread.
  std::shared_ptr<Job> Post(std::function<void()> work) {
    auto job = std::make_shared<Job>();
    job->gate = gate;
    job->work = std::move(work);
    job->done = [this] { Wake(); };
    std::function<void()> run = [job] { Job::Run(job); };
    if (settings.post)
      settings.post(run);
    else
      OlePostToServer(RunPosted, new std::function<void()>(run));
    return job;
  }

  // ---- The serving thread ------------------------------------------------------------------

  // The simulation's change hook.
  void Changed() {
    publisher.Observe();
    if (pageCount.load() == 0) return;
    PostFlush();
  }

  void PostFlush() {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (flushPosted || stopping) return;
      flushPosted = true;
    }
    Post([this] { Flush(); });
  }

  // Queues for each page what changed since the last flush, or everything for pages that
  // need it. Runs once for any number of changes posted before it: one push per call or clock
  // step. With no page open it does nothing unless forced (a snapshot is asked for).
  void Flush(bool force = false) {
    {
      std::lock_guard<std::mutex> lock(mu);
      flushPosted = false;
      if ((pages.empty() && !force) || stopping) return;
    }
    bool newLayout = false;
    std::string d = publisher.Update(seq + 1, &newLayout);
    if (!d.empty() || newLayout) seq++;
    std::shared_ptr<const std::string> diff, full;
    if (!d.empty()) diff = std::make_shared<const std::string>(std::move(d));
    {
      std::lock_guard<std::mutex> lock(mu);
      for (auto &kv : pages) {
        Page &p = *kv.second;
        std::shared_ptr<const std::string> msg = diff;
        if (p.needFull || newLayout || p.queued > kMaxQueued) {
          // A page too far behind gets the present instead of the backlog.
          p.outbox.clear();
          p.queued = 0;
          if (!full) full = std::make_shared<const std::string>(publisher.Full(seq));
          msg = full;
        }
        if (!msg) continue;
        p.needFull = false;
        p.outbox.push_back(msg);
        p.queued += msg->size();
      }
    }
    Wake();
  }

  // ---- Requests (network thread) ------------------------------------------------------------

  // The checks that come before anything else; false with the refusal in *answer.
  bool Admit(const HttpRequest &req, std::string *rest, std::string *answer) {
    if (!HostAllowed(req.Header("Host"), address.port)) {
      *answer = Refusal(403, "Forbidden", "This view answers only to its loopback address.");
      return false;
    }
    if (!StripSecret(req.path.c_str(), address.secret, rest)) {
      *answer =
          Refusal(403, "Forbidden", "Wrong or missing secret: ask `qelma /view` for the address.");
      return false;
    }
    const char *origin = req.Header("Origin");
    if (origin && !OriginAllowed(origin, req.Header("Host"), address.port)) {
      *answer = Refusal(403, "Forbidden", "Requests from other sites are refused.");
      return false;
    }
    return true;
  }

  void Reply(Conn &c, const std::string &answer) {
    Queue(c, answer);
    c.hangUp = true;
    c.phase = Conn::kServe;
  }

  // Answers a refused request and closes its connection at once, so that refused clients,
  // which need no secret, hold none of the places others need. What has come from the client
  // is read first, so the close does not reset the answer away.
  void Refuse(Conn &c, const std::string &answer) {
    Queue(c, answer);
    Write(c);
    shutdown(c.fd, SHUT_WR);
    char buf[kReadChunk];
    while (recv(c.fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    c.phase = Conn::kServe;
    c.dead = true;
  }

  // The bytes of answers waiting to be sent, over all connections.
  size_t InFlight() const {
    size_t n = 0;
    for (const auto &c : conns) n += c->out.size();
    return n;
  }

  void Queue(Conn &c, const std::string &bytes) {
    if (c.out.empty()) c.moved = Clock::now();
    c.out += bytes;
  }

  // Waits for work on the serving thread, then sends what finish makes of it.
  void Await(Conn &c, std::shared_ptr<Job> job, std::function<std::string(bool)> finish) {
    c.waiting.push_back({std::move(job),
                         Clock::now() + std::chrono::milliseconds(settings.serveWaitMs),
                         std::move(finish)});
  }

  // A whole request head has come: answers it, or sets up what it waits for.
  void Route(Conn &c) {
    const HttpRequest &req = c.req;
    std::string rest, answer;
    if (!Admit(req, &rest, &answer)) return Refuse(c, answer);
    const std::string &method = req.method;
    bool head = method == "HEAD";
    if (rest == "ws" && req.HasToken("Upgrade", "websocket")) return Upgrade(c);
    if (rest == "action") {
      if (method != "POST")
        return Refuse(c, Refusal(405, "Method Not Allowed", "Actions are POSTs."));
      if (!req.Header("Content-Length"))
        return Refuse(c, Refusal(411, "Length Required", "An action needs a Content-Length."));
      if (req.contentLength > (long long)kMaxActionLine)
        return Refuse(c, Refusal(413, "Payload Too Large", "An action is one short line."));
      c.phase = Conn::kBody;
      c.deadline = Clock::now() + std::chrono::milliseconds(settings.bodyMs);
      return Body(c);
    }
    if (method != "GET" && !head)
      return Refuse(
          c, Refusal(405, "Method Not Allowed", "Only GET and HEAD here; actions are POSTs."));
    if (rest.empty() && req.path.back() != '/') {
      // The page's files are named relative to the folder the secret makes.
      return Reply(c, "HTTP/1.1 303 See Other\r\nLocation: /" + address.secret +
                          "/\r\nContent-Length: 0\r\n" + kHeaders + "Connection: close\r\n\r\n");
    }
    std::string name = rest.empty() ? "index.html" : rest;
    for (size_t i = 0; i < kAssetCount; i++)
      if (name == kAssets[i].name)
        return Reply(
            c, Answer(200, "OK", TypeOf(kAssets[i].name),
                      std::string(reinterpret_cast<const char *>(kAssets[i].data), kAssets[i].size),
                      head));
    if (name == "snapshot.json" || name == "status.txt") {
      auto out = std::make_shared<std::string>();
      bool json = name == "snapshot.json";
      auto job = Post([this, out, json] {
        if (json) {
          Flush(true);  // open pages get the same changes first
          *out = publisher.Full(seq);
        } else {
          *out = StatusTable(*sim);
        }
      });
      c.phase = Conn::kServe;
      c.hangUp = true;
      return Await(c, job, [this, out, json, head](bool ran) {
        if (!ran) return Refusal(503, "Service Unavailable", "The simulator is busy or stopping.");
        std::string body;
        body.swap(*out);  // held once, in the connection's output
        size_t waiting = InFlight();
        if (!head && waiting > 0 && waiting + body.size() > settings.maxInFlightBytes)
          return Refusal(503, "Service Unavailable",
                         "Too much is waiting for slow readers; ask again soon.");
        return Answer(200, "OK", json ? "application/json" : "text/plain; charset=utf-8", body,
                      head);
      });
    }
    Refuse(c, Refusal(404, "Not Found", "No such page."));
  }

  // An action's body: all of it within the body deadline, or the request is refused. A body
  // cut short is never run: its first bytes could be another action.
  void Body(Conn &c) {
    size_t want = (size_t)c.req.contentLength;
    if (c.in.size() >= want) {
      std::string line = c.in.substr(0, want);
      c.in.clear();
      c.phase = Conn::kServe;
      c.hangUp = true;
      std::shared_ptr<ActionResult> result;
      auto job = Perform(line, &result);
      return Await(c, job, [result](bool ran) {
        return Answer(200, "OK", "application/json", ReplyText(*result, ran, ""));
      });
    }
    if (c.readEnded)
      return Refuse(c, Refusal(400, "Bad Request", "The body is shorter than its Content-Length."));
    if (Clock::now() > c.deadline)
      return Refuse(c, Refusal(408, "Request Timeout", "The body did not come in time."));
  }

  // A page's action line, for the serving thread.
  std::shared_ptr<Job> Perform(const std::string &line, std::shared_ptr<ActionResult> *result) {
    auto out = std::make_shared<ActionResult>();
    *result = out;
    IDispatch *target = app;
    return Post([out, target, line] { *out = RunAction(target, line); });
  }

  static std::string ReplyText(const ActionResult &r, bool ran, const std::string &id) {
    ActionResult busy;
    busy.error = "the simulator is busy or stopping";
    const ActionResult &out = ran ? r : busy;
    Obj reply;
    reply.Add("type", "\"reply\"");
    if (!id.empty()) reply.Add("id", id);
    reply.Add("ok", Bool(out.ok));
    if (out.ok) reply.Add("answer", Bool(out.answer));
    if (!out.ok) reply.Add("error", Quote(out.error));
    if (!out.why.empty()) reply.Add("why", Quote(out.why));
    return reply.Text();
  }

  // ---- WebSockets (network thread) ------------------------------------------------------------

  void Upgrade(Conn &c) {
    const HttpRequest &req = c.req;
    if (req.method != "GET")
      return Refuse(c, Refusal(405, "Method Not Allowed", "A WebSocket opens with a GET."));
    if (!OriginAllowed(req.Header("Origin"), req.Header("Host"), address.port))
      return Refuse(c, Refusal(403, "Forbidden", "A WebSocket needs the page's own Origin."));
    const char *key = req.Header("Sec-WebSocket-Key");
    const char *version = req.Header("Sec-WebSocket-Version");
    if (!key || strlen(key) != 24 || !version || strcmp(version, "13") != 0 ||
        !req.HasToken("Connection", "upgrade"))
      return Refuse(c, Refusal(400, "Bad Request", "A WebSocket needs version 13 and a key."));
    {
      std::lock_guard<std::mutex> lock(mu);
      if ((int)pages.size() >= kMaxPages || stopping)
        return Refuse(c, Refusal(503, "Service Unavailable", "Too many pages are open."));
      c.page = std::make_shared<Page>();
      pages[&c] = c.page;
      pageCount = (int)pages.size();
    }
    c.phase = Conn::kSocket;
    c.ws = std::make_unique<WsReader>(kMaxActionLine);
    Queue(c,
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: " +
              WebSocketAccept(key) + "\r\n\r\n");
    PostFlush();
  }

  void CloseSocket(Conn &c, uint16_t code) {
    Queue(c, WsCloseFrame(code));
    c.hangUp = true;
    c.ws.reset();  // nothing more is read from it
  }

  // Takes the frames that have come, as long as the page's output and actions have room.
  void Frames(Conn &c) {
    while (c.ws && c.out.size() < kMaxOutput && c.waiting.size() < kMaxPendingActions) {
      std::string payload;
      uint16_t code = 0;
      WsReader::Event e = c.ws->Next(&c.in, &payload, &code);
      if (e == WsReader::kNeedMore) return;
      if (e == WsReader::kFragment || e == WsReader::kPong) continue;
      if (e == WsReader::kPing) {
        Queue(c, WsFrame(kWsPong, payload));
        continue;
      }
      if (e == WsReader::kClose || e == WsReader::kFail) return CloseSocket(c, code);
      // "ID words...": the id comes back in the reply.
      size_t sp = payload.find(' ');
      std::string id = payload.substr(0, sp);
      bool numeric =
          !id.empty() && id.size() < 10 && id.find_first_not_of("0123456789") == std::string::npos;
      if (!numeric || sp == std::string::npos) return CloseSocket(c, kWsPolicy);
      std::shared_ptr<ActionResult> result;
      auto job = Perform(payload.substr(sp + 1), &result);
      Await(c, job,
            [result, id](bool ran) { return WsFrame(kWsText, ReplyText(*result, ran, id)); });
    }
  }

  // Moves what the serving thread queued for a page into its output, while that has room.
  void TakeOutbox(Conn &c) {
    if (!c.page || !c.ws || c.out.size() >= kMaxOutput) return;  // nothing after a close frame
    std::deque<std::shared_ptr<const std::string>> batch;
    {
      std::lock_guard<std::mutex> lock(mu);
      batch.swap(c.page->outbox);
      c.page->queued = 0;
    }
    for (const auto &msg : batch) Queue(c, WsFrame(kWsText, *msg));
  }

  // ---- The network thread -------------------------------------------------------------------

  void Accept() {
    for (int i = 0; i < 64; i++) {
      sockaddr_in peer;
      socklen_t len = sizeof peer;
      int fd = accept4(listenFd, reinterpret_cast<sockaddr *>(&peer), &len,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: wait a little instead of finding the listener ready at once.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          acceptAgain = Clock::now() + std::chrono::milliseconds(100);
        return;
      }
      sockaddr_in local;
      len = sizeof local;
      long uid = getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) == 0
                     ? TcpPeerUid(peer, local)
                     : -1;
      if (uid != (long)getuid()) {
        // Any local user can reach a loopback port; only this user's programs are served.
        if (refusedUsers.insert(uid).second && log)
          log("view: refusing connections from " +
              (uid < 0 ? std::string("a socket of no known user") : "user " + std::to_string(uid)));
        close(fd);
        continue;
      }
      if (conns.size() >= kMaxConnections && !EvictOldestUnfinished()) {
        close(fd);
        continue;
      }
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      c->deadline = Clock::now() + std::chrono::milliseconds(settings.headMs);
      conns.push_back(std::move(c));
    }
  }

  // Makes room for a new connection by closing the oldest one still sending its head or its
  // body: a connection that trickles holds its place only until newer ones need it.
  bool EvictOldestUnfinished() {
    for (size_t i = 0; i < conns.size(); i++)
      if (conns[i]->phase == Conn::kHead || conns[i]->phase == Conn::kBody) {
        Drop(*conns[i]);
        conns.erase(conns.begin() + (long)i);
        return true;
      }
    return false;
  }

  void Read(Conn &c) {
    char buf[kReadChunk];
    for (;;) {
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        if (c.phase != Conn::kLinger) c.in.append(buf, (size_t)n);
        if (c.in.size() > kMaxHead + kMaxActionLine + kReadChunk) return;  // enough to decide
        continue;
      }
      if (n == 0) c.readEnded = true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) c.readEnded = true;
      return;
    }
  }

  void Write(Conn &c) {
    while (!c.out.empty()) {
      ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n > 0) {
        c.out.erase(0, (size_t)n);
        c.moved = Clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      c.dead = true;
      return;
    }
  }

  // Moves one connection on as far as it can go now.
  void Service(Conn &c) {
    Clock::time_point now = Clock::now();
    if (c.phase == Conn::kHead) {
      size_t headBytes = 0;
      std::string why;
      switch (ParseHead(c.in, kMaxHead, &c.req, &headBytes, &why)) {
        case HeadStatus::kIncomplete:
          if (c.readEnded)
            c.dead = true;
          else if (now > c.deadline)
            Refuse(c, Refusal(408, "Request Timeout", "The request did not come in time."));
          break;
        case HeadStatus::kTooLarge:
          Refuse(c, Refusal(431, "Request Header Fields Too Large", "The request is too large."));
          break;
        case HeadStatus::kBad:
          Refuse(c, Refusal(400, "Bad Request", ("The request has " + why + ".").c_str()));
          break;
        case HeadStatus::kDone:
          c.in.erase(0, headBytes);
          Route(c);
          break;
      }
    } else if (c.phase == Conn::kBody) {
      Body(c);
    }
    // Work done on the serving thread, or given up when the thread did not take it in time.
    for (size_t i = 0; i < c.waiting.size();) {
      Conn::Waiting &w = c.waiting[i];
      bool ran = w.job->Done();
      if (ran || (now > w.until && w.job->Drop())) {
        Queue(c, w.finish(ran));
        c.waiting.erase(c.waiting.begin() + (long)i);
      } else {
        i++;
      }
    }
    if (c.phase == Conn::kSocket) {
      Frames(c);
      if (c.readEnded && c.ws) c.dead = true;  // gone without a close frame
      TakeOutbox(c);
    }
    Write(c);
    if (!c.out.empty() && now - c.moved > std::chrono::milliseconds(settings.stallMs)) {
      c.dead = true;  // a peer that does not read is not waited for
      if (c.page && log) log("view: closing a page that does not read");
    }
    if (c.phase == Conn::kLinger && (c.readEnded || now > c.deadline)) c.dead = true;
    if (c.hangUp && c.out.empty() && c.waiting.empty() && c.phase != Conn::kLinger) {
      // Half-close and read what the client still sends, so that closing does not reset the
      // connection before it has read the answer.
      shutdown(c.fd, SHUT_WR);
      c.phase = Conn::kLinger;
      c.deadline = now + kLinger;
      c.in.clear();
    }
  }

  void Drop(Conn &c) {
    if (c.page) {
      std::lock_guard<std::mutex> lock(mu);
      pages.erase(&c);
      pageCount = (int)pages.size();
    }
    for (Conn::Waiting &w : c.waiting) w.job->Drop();
    close(c.fd);
  }

  void Loop() {
    std::vector<pollfd> fds;
    while (!stopping) {
      fds.clear();
      fds.push_back({wakeFd, POLLIN, 0});
      bool listening = Clock::now() >= acceptAgain;
      fds.push_back({listening ? listenFd : -1, POLLIN, 0});
      for (const auto &c : conns) {
        short events = 0;
        bool reading = c->phase == Conn::kHead || c->phase == Conn::kBody ||
                       c->phase == Conn::kLinger ||
                       (c->phase == Conn::kSocket && c->ws && c->out.size() < kMaxOutput &&
                        c->waiting.size() < kMaxPendingActions);
        if (reading && !c->readEnded) events |= POLLIN;
        if (!c->out.empty()) events |= POLLOUT;
        fds.push_back({c->fd, events, 0});
      }
      // Deadlines are looked at every 50 ms while any connection is open.
      int timeout = conns.empty() ? (listening ? -1 : 100) : 50;
      if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
        if (log) log(std::string("view: stops serving: ") + strerror(errno));
        break;
      }
      if (fds[0].revents & POLLIN) {
        uint64_t n;
        while (read(wakeFd, &n, sizeof n) < 0 && errno == EINTR) {
        }
      }
      if (stopping) break;
      for (size_t i = 0; i < conns.size(); i++)
        if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) Read(*conns[i]);
      if (listening && (fds[1].revents & POLLIN)) Accept();
      for (auto &c : conns) Service(*c);
      for (size_t i = 0; i < conns.size();) {
        if (conns[i]->dead) {
          Drop(*conns[i]);
          conns.erase(conns.begin() + (long)i);
        } else {
          i++;
        }
      }
    }
    // "Going away" (1001) to every page, if its socket takes it at once; then all are closed.
    for (auto &c : conns) {
      if (c->phase == Conn::kSocket) {
        std::string bye = WsCloseFrame(kWsGoingAway);
        if (send(c->fd, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        }
      }
      Drop(*c);
    }
    conns.clear();
  }

  bool Listen(int port, std::string *why) {
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
      *why = strerror(errno);
      return false;
    }
    // The port is free again as soon as this server is gone (QELMA_VIEW_PORT).
    int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(listenFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        listen(listenFd, 128) != 0 ||
        getsockname(listenFd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
      *why = strerror(errno);
      close(listenFd);
      listenFd = -1;
      return false;
    }
    address.port = ntohs(sa.sin_port);
    return true;
  }
};

ViewServer::ViewServer(std::shared_ptr<Simulator> sim, LogFn log, ViewSettings settings)
    : impl_(std::make_unique<Impl>(std::move(sim), std::move(log), std::move(settings))) {}

ViewServer::~ViewServer() { Stop(); }

const std::string &ViewServer::Url() const { return impl_->address.url; }

bool ViewServer::Start() {
  Impl &m = *impl_;
  int port = WantedPort();
  if (port == kNoView) {
    m.log("view: off (QELMA_VIEW_PORT=off)");
    return false;
  }
  if (port < 0) {
    m.log("view: QELMA_VIEW_PORT is not a port number from 1 to 65535; no view");
    return false;
  }
  std::string secret = NewSecret();
  if (secret.empty()) {
    m.log("view: no random numbers for a secret; no view");
    return false;
  }
  std::string listen = "127.0.0.1:" + std::to_string(port), why;
  if (!m.Listen(port, &why)) {
    m.log("view: cannot listen on " + listen + " (" + why + "); no view");
    return false;
  }
  m.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m.wakeFd < 0) {
    m.log(std::string("view: no event descriptor (") + strerror(errno) + "); no view");
    close(m.listenFd);
    m.listenFd = -1;
    return false;
  }
  m.address.secret = secret;
  m.address.pid = getpid();
  m.address.url = "http://127.0.0.1:" + std::to_string(m.address.port) + "/" + secret + "/";
  m.app = NewApplication(m.sim);
  m.net = std::thread([&m] { m.Loop(); });
  Impl *self = &m;
  m.sim->onChange = [self] { self->Changed(); };
  std::string err;
  if (!WriteAddress(m.address, &err)) m.log("view: cannot record the address: " + err);
  // The address carries the secret, which the log must not: qelma /view shows it.
  m.log("view on http://127.0.0.1:" + std::to_string(m.address.port) +
        "/ (qelma /view gives the address)");
  return true;
}

std::string ViewServer::Status(bool json) {
  Impl &m = *impl_;
  if (!json) return StatusTable(*m.sim);
  m.Flush(true);  // open pages get the same changes first
  return m.publisher.Full(m.seq);
}

void ViewServer::Stop() {
  Impl &m = *impl_;
  if (m.listenFd < 0) return;
  // First, so that `qelma /view` no longer names a simulator that is going.
  RemoveAddress(m.address);
  m.sim->onChange = nullptr;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    m.stopping = true;
  }
  {
    // No posted work begins from now on; work already running is waited for.
    std::unique_lock<std::mutex> lock(m.gate->mu);
    m.gate->closed = true;
    m.gate->cv.wait(lock, [&] { return m.gate->running == 0; });
  }
  m.Wake();
  if (m.net.joinable()) m.net.join();
  close(m.listenFd);
  close(m.wakeFd);
  m.listenFd = m.wakeFd = -1;
  if (m.app) m.app->Release();
  m.app = nullptr;
}

}  // namespace view
}  // namespace sim
