#include "sim/view/server.h"

#include "platform/portable/clock.h"
#include "platform/portable/numbers.h"
#include "platform/serve_loop.h"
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
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

namespace sim {
namespace view {

namespace {

const int kMaxPages = 8;              // open WebSockets
const size_t kMaxConnections = 256;   // beyond these a new connection is closed at once
const size_t kMaxQueued = 32u << 20;  // bytes waiting for one page before it is resynced
const size_t kMaxActionLine = 256;    // an action line is a few short words
const size_t kMaxHead = 8192;         // request line and header fields
const size_t kMaxOutput = 1u << 20;   // a page's output beyond which its input waits
const size_t kReadChunk = 16384;
const int kLingerMs = 1000;  // reading what a client still sends after us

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

}  // namespace

// One connection, served on the serving thread when its socket is ready or its time is up.
struct Conn {
  enum Phase { kHead, kBody, kServe, kSocket, kLinger };
  int fd = -1;
  serve::Id watch = 0;
  serve::Id timer = 0;  // the next deadline's
  long long timerDue = -1;
  Phase phase = kHead;
  std::string in, out;
  long long deadline = 0;  // of the head, the body or the linger
  uint64_t sent = 0;
  serve::OutputStall stall;
  HttpRequest req;
  bool readEnded = false;
  bool hangUp = false;  // close once the output is written
  bool dead = false;
  // A WebSocket's: the pushes that wait for room in the output.
  std::unique_ptr<WsReader> ws;
  bool page = false;
  std::deque<std::shared_ptr<const std::string>> outbox;
  size_t queued = 0;
  bool needFull = true;  // send the whole snapshot next (a new page, or one that fell behind)
};

struct ViewServer::Impl {
  std::shared_ptr<Simulator> sim;
  LogFn log;
  ViewSettings settings;
  Publisher publisher;
  IDispatch *app = nullptr;
  Address address;
  int listenFd = -1;
  serve::Id listener = 0;
  serve::Id flushTimer = 0;  // a push due after the call or step in progress
  uint64_t seq = 0;
  std::vector<std::unique_ptr<Conn>> conns;
  std::set<long> refusedUsers;  // logged once each

  Impl(std::shared_ptr<Simulator> s, LogFn l, ViewSettings v)
      : sim(std::move(s)), log(std::move(l)), settings(std::move(v)), publisher(*sim) {}

  int Pages() const {
    int n = 0;
    for (const auto &c : conns) n += c->page ? 1 : 0;
    return n;
  }

  // ---- Pushes ---------------------------------------------------------------------------

  // The simulation's change hook.
  void Changed() {
    publisher.Observe();
    if (Pages() > 0) PostFlush();
  }

  // A push after the present turn: one for any number of changes in one call or clock step.
  void PostFlush() {
    if (flushTimer != 0) return;
    flushTimer = serve::At(MonotonicMs(), [this] {
      flushTimer = 0;
      Flush();
    });
  }

  // Queues for each page what changed since the last flush, or everything for pages that
  // need it. With no page open it does nothing unless forced (a snapshot is asked for).
  void Flush(bool force = false) {
    if (flushTimer != 0) serve::Cancel(flushTimer);
    flushTimer = 0;
    std::vector<Conn *> pages;
    for (const auto &c : conns)
      if (c->page) pages.push_back(c.get());
    if (pages.empty() && !force) return;
    bool newLayout = false;
    std::string d = publisher.Update(seq + 1, &newLayout);
    if (!d.empty() || newLayout) seq++;
    std::shared_ptr<const std::string> diff, full;
    if (!d.empty()) diff = std::make_shared<const std::string>(std::move(d));
    for (Conn *p : pages) {
      std::shared_ptr<const std::string> msg = diff;
      if (p->needFull || newLayout || p->queued > kMaxQueued) {
        // A page too far behind gets the present instead of the backlog.
        p->outbox.clear();
        p->queued = 0;
        if (!full) full = std::make_shared<const std::string>(publisher.Full(seq));
        msg = full;
      }
      if (!msg) continue;
      p->needFull = false;
      p->outbox.push_back(msg);
      p->queued += msg->size();
    }
    for (Conn *p : pages) Turn(p);
  }

  // The whole picture as JSON, or the status table as text.
  std::string Snapshot(bool json) {
    if (!json) return StatusTable(*sim);
    Flush(true);  // open pages get the same changes first
    return publisher.Full(seq);
  }

  // ---- Requests ---------------------------------------------------------------------------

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

  // What is queued goes out in the Write that ends the turn, which notes the stall.
  void Queue(Conn &c, const std::string &bytes) { c.out += bytes; }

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
      c.deadline = MonotonicMs() + settings.bodyMs;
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
      bool json = name == "snapshot.json";
      std::string body = Snapshot(json);
      size_t waiting = InFlight();
      if (!head && waiting > 0 && waiting + body.size() > settings.maxInFlightBytes)
        return Reply(c, Refusal(503, "Service Unavailable",
                                "Too much is waiting for slow readers; ask again soon."));
      return Reply(c, Answer(200, "OK", json ? "application/json" : "text/plain; charset=utf-8",
                             body, head));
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
      return Reply(c, Answer(200, "OK", "application/json", ReplyText(RunAction(app, line), "")));
    }
    if (c.readEnded)
      return Refuse(c, Refusal(400, "Bad Request", "The body is shorter than its Content-Length."));
    if (MonotonicMs() >= c.deadline)
      return Refuse(c, Refusal(408, "Request Timeout", "The body did not come in time."));
  }

  static std::string ReplyText(const ActionResult &out, const std::string &id) {
    Obj reply;
    reply.Add("type", "\"reply\"");
    if (!id.empty()) reply.Add("id", id);
    reply.Add("ok", Bool(out.ok));
    if (out.ok) reply.Add("answer", Bool(out.answer));
    if (!out.ok) reply.Add("error", Quote(out.error));
    if (!out.why.empty()) reply.Add("why", Quote(out.why));
    return reply.Text();
  }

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
    if (Pages() >= kMaxPages)
      return Refuse(c, Refusal(503, "Service Unavailable", "Too many pages are open."));
    c.page = true;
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

  // Takes the frames that have come, as long as the page's output has room.
  void Frames(Conn &c) {
    while (c.ws && c.out.size() < kMaxOutput) {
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
      Queue(c, WsFrame(kWsText, ReplyText(RunAction(app, payload.substr(sp + 1)), id)));
    }
  }

  // Moves the pushes queued for a page into its output, while that has room.
  void TakeOutbox(Conn &c) {
    if (!c.page || !c.ws || c.out.size() >= kMaxOutput) return;  // nothing after a close frame
    for (const auto &msg : c.outbox) Queue(c, WsFrame(kWsText, *msg));
    c.outbox.clear();
    c.queued = 0;
  }

  // ---- Connections -------------------------------------------------------------------------

  void Accept(int fd, const sockaddr_storage &from) {
    sockaddr_in peer, local;
    memcpy(&peer, &from, sizeof peer);
    socklen_t len = sizeof local;
    long uid = getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) == 0
                   ? TcpPeerUid(peer, local)
                   : -1;
    if (uid != (long)getuid()) {
      // Any local user can reach a loopback port; only this user's programs are served.
      if (refusedUsers.insert(uid).second && log)
        log("view: refusing connections from " +
            (uid < 0 ? std::string("a socket of no known user") : "user " + std::to_string(uid)));
      close(fd);
      return;
    }
    if (conns.size() >= kMaxConnections && !EvictOldestUnfinished()) {
      close(fd);
      return;
    }
    auto owned = std::make_unique<Conn>();
    Conn *c = owned.get();
    c->fd = fd;
    c->deadline = MonotonicMs() + settings.headMs;
    c->watch = serve::Watch(fd, POLLIN, [this, c](short revents) {
      if (revents & (POLLIN | POLLHUP | POLLERR)) Read(*c);
      Turn(c);
    });
    conns.push_back(std::move(owned));
    Turn(c);
  }

  // Makes room for a new connection by closing the oldest one still sending its head or its
  // body: a connection that trickles holds its place only until newer ones need it.
  bool EvictOldestUnfinished() {
    for (const auto &c : conns)
      if (c->phase == Conn::kHead || c->phase == Conn::kBody) {
        Close(c.get());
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
        c.sent += (uint64_t)n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      c.dead = true;
      break;
    }
    c.stall.Note(c.out.size(), c.sent, MonotonicMs());
  }

  // Moves one connection on as far as it can go now.
  void Service(Conn &c) {
    long long now = MonotonicMs();
    if (c.phase == Conn::kHead) {
      size_t headBytes = 0;
      std::string why;
      switch (ParseHead(c.in, kMaxHead, &c.req, &headBytes, &why)) {
        case HeadStatus::kIncomplete:
          if (c.readEnded)
            c.dead = true;
          else if (now >= c.deadline)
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
    if (c.phase == Conn::kSocket) {
      Frames(c);
      if (c.readEnded && c.ws) c.dead = true;  // gone without a close frame
      TakeOutbox(c);
    }
    Write(c);
    if (c.stall.Over(now, settings.stallMs)) {
      c.dead = true;  // a peer that does not read is not waited for
      if (c.page && log) log("view: closing a page that does not read");
    }
    if (c.phase == Conn::kLinger && (c.readEnded || now >= c.deadline)) c.dead = true;
    if (c.hangUp && c.out.empty() && c.phase != Conn::kLinger) {
      // Half-close and read what the client still sends, so that closing does not reset the
      // connection before it has read the answer.
      shutdown(c.fd, SHUT_WR);
      c.phase = Conn::kLinger;
      c.deadline = now + kLingerMs;
      c.in.clear();
    }
  }

  // What the connection waits for next: input while it can take more, room for its output,
  // and the time of its next deadline.
  void Rearm(Conn *c) {
    bool reading = c->phase == Conn::kHead || c->phase == Conn::kBody ||
                   c->phase == Conn::kLinger ||
                   (c->phase == Conn::kSocket && c->ws && c->out.size() < kMaxOutput);
    short events = 0;
    if (reading && !c->readEnded) events |= POLLIN;
    if (!c->out.empty()) events |= POLLOUT;
    serve::SetEvents(c->watch, events);
    long long due = c->stall.Due(settings.stallMs);
    if (c->phase == Conn::kHead || c->phase == Conn::kBody || c->phase == Conn::kLinger)
      due = due < 0 ? c->deadline : std::min(due, c->deadline);
    if (due == c->timerDue) return;
    if (c->timer != 0) serve::Cancel(c->timer);
    c->timer = 0;
    c->timerDue = due;
    if (due < 0) return;
    c->timer = serve::At(due, [this, c] {
      c->timer = 0;
      c->timerDue = -1;
      Turn(c);
    });
  }

  // Services a connection, then closes it or sets what it waits for.
  void Turn(Conn *c) {
    Service(*c);
    if (c->dead)
      Close(c);
    else
      Rearm(c);
  }

  void Close(Conn *c) {
    serve::Unwatch(c->watch);
    if (c->timer != 0) serve::Cancel(c->timer);
    close(c->fd);
    conns.erase(std::find_if(conns.begin(), conns.end(),
                             [c](const std::unique_ptr<Conn> &o) { return o.get() == c; }));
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
  m.address.secret = secret;
  m.address.pid = getpid();
  m.address.url = "http://127.0.0.1:" + std::to_string(m.address.port) + "/" + secret + "/";
  m.app = NewApplication(m.sim);
  Impl *self = &m;
  m.listener = serve::Listen(
      m.listenFd, SOCK_NONBLOCK | SOCK_CLOEXEC,
      [self](int fd, const sockaddr_storage &peer, socklen_t) { self->Accept(fd, peer); });
  m.sim->onChange = [self] { self->Changed(); };
  std::string err;
  if (!WriteAddress(m.address, &err)) m.log("view: cannot record the address: " + err);
  // The address carries the secret, which the log must not: qelma /view shows it.
  m.log("view on http://127.0.0.1:" + std::to_string(m.address.port) +
        "/ (qelma /view gives the address)");
  return true;
}

std::string ViewServer::Status(bool json) { return impl_->Snapshot(json); }

void ViewServer::Stop() {
  Impl &m = *impl_;
  if (m.listenFd < 0) return;
  // First, so that `qelma /view` no longer names a simulator that is going.
  RemoveAddress(m.address);
  m.sim->onChange = nullptr;
  if (m.flushTimer != 0) serve::Cancel(m.flushTimer);
  m.flushTimer = 0;
  // "Going away" (1001) to every page, if its socket takes it at once; then all are closed.
  while (!m.conns.empty()) {
    Conn *c = m.conns.back().get();
    if (c->phase == Conn::kSocket) {
      std::string bye = WsCloseFrame(kWsGoingAway);
      if (send(c->fd, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      }
    }
    m.Close(c);
  }
  serve::Unwatch(m.listener);
  m.listener = 0;
  close(m.listenFd);
  m.listenFd = -1;
  if (m.app) m.app->Release();
  m.app = nullptr;
}

}  // namespace view
}  // namespace sim
