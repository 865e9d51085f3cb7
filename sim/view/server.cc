#include "sim/view/server.h"

#include "platform/server.h"
#include "sim/automation/objects.h"
#include "sim/view/actions.h"
#include "sim/view/address.h"
#include "sim/view/assets.h"
#include "sim/view/guard.h"
#include "sim/view/json.h"
#include "sim/view/snapshot.h"

#include <civetweb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace sim {
namespace view {

namespace {

const int kMaxPages = 8;              // open WebSockets; each holds one server thread
const char kThreads[] = "12";         // kMaxPages plus room for plain requests
const size_t kMaxQueued = 32u << 20;  // bytes waiting for one page before it is resynced
const size_t kMaxActionLine = 256;    // an action line is a few short words
const auto kServeWait = std::chrono::seconds(10);

// Headers of every answer: nothing cached, no scripts or connections but the page's own, no
// framing by other sites, and no Referer that could carry the secret elsewhere.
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

void Send(mg_connection *conn, int status, const char *reason, const char *type,
          const std::string &body, bool head = false) {
  mg_printf(conn,
            "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%s"
            "Connection: close\r\n\r\n",
            status, reason, type, body.size(), kHeaders);
  if (!head) mg_write(conn, body.data(), body.size());
}

void Refuse(mg_connection *conn, int status, const char *reason, const char *why) {
  Send(conn, status, reason, "text/plain; charset=utf-8", std::string(why) + "\n");
}

}  // namespace

// One open page.
struct Page {
  mg_connection *conn = nullptr;
  std::deque<std::shared_ptr<const std::string>> outbox;
  size_t queued = 0;
  bool needFull = true;  // send the whole snapshot next (a new page, or one that fell behind)
  bool writing = false;  // the sender is writing to it now
  bool closed = false;
};

struct ViewServer::Impl {
  std::shared_ptr<Simulator> sim;
  LogFn log;
  Publisher publisher;
  IDispatch *app = nullptr;
  mg_context *ctx = nullptr;
  Address address;

  std::mutex mu;
  std::condition_variable cv;  // pages' outboxes, page closing, stopping
  std::map<const mg_connection *, std::shared_ptr<Page>> pages;
  std::atomic<int> pageCount{0};
  bool flushPosted = false;
  bool stopping = false;
  std::thread sender;

  // Serve thread only.
  uint64_t seq = 0;

  Impl(std::shared_ptr<Simulator> s, LogFn l)
      : sim(std::move(s)), log(std::move(l)), publisher(*sim) {}

  // ---- Work on the serving thread --------------------------------------------------------

  struct Job {
    std::function<void()> work;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };

  static void RunJob(void *p) {
    auto *holder = static_cast<std::shared_ptr<Job> *>(p);
    std::shared_ptr<Job> job = *holder;
    delete holder;
    job->work();
    std::lock_guard<std::mutex> lock(job->mu);
    job->done = true;
    job->cv.notify_all();
  }

  // Runs work on the serving thread and waits for it. False when the simulator is stopping
  // or did not get to it in time; the work may then still run later, so it must own its data.
  bool OnServe(std::function<void()> work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    OlePostToServer(RunJob, new std::shared_ptr<Job>(job));
    std::unique_lock<std::mutex> lock(job->mu);
    auto until = std::chrono::steady_clock::now() + kServeWait;
    while (!job->done) {
      if (Stopping()) return false;
      if (job->cv.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
          std::chrono::steady_clock::now() > until)
        return false;
    }
    return true;
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mu);
    return stopping;
  }

  // The simulation's change hook (serving thread).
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
    OlePostToServer([](void *p) { static_cast<Impl *>(p)->Flush(); }, this);
  }

  // Sends each page what changed since the last flush, or everything to pages that need it.
  // Runs once for any number of changes posted before it: one push per call or clock step.
  // With no page open it does nothing unless forced (a snapshot is asked for).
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
    std::lock_guard<std::mutex> lock(mu);
    for (auto &kv : pages) {
      Page &p = *kv.second;
      if (p.closed) continue;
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
    cv.notify_all();
  }

  // ---- The sender thread -------------------------------------------------------------------

  // Writes queued messages to the pages, so that a slow page never stalls the simulation.
  void SendLoop() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      std::shared_ptr<Page> page;
      for (auto &kv : pages)
        if (!kv.second->closed && !kv.second->outbox.empty()) page = kv.second;
      if (!page) {
        if (stopping) return;
        cv.wait(lock);
        continue;
      }
      std::deque<std::shared_ptr<const std::string>> batch;
      batch.swap(page->outbox);
      page->queued = 0;
      page->writing = true;
      lock.unlock();
      bool ok = true;
      for (const auto &msg : batch)
        if (ok)
          ok = mg_websocket_write(page->conn, MG_WEBSOCKET_OPCODE_TEXT, msg->data(), msg->size()) >
               0;
      lock.lock();
      page->writing = false;
      if (!ok) page->closed = true;  // civetweb closes it and calls PageClosed
      cv.notify_all();
    }
  }

  void Queue(const mg_connection *conn, std::string text) {
    auto msg = std::make_shared<const std::string>(std::move(text));
    std::lock_guard<std::mutex> lock(mu);
    auto it = pages.find(conn);
    if (it == pages.end() || it->second->closed) return;
    it->second->outbox.push_back(msg);
    it->second->queued += msg->size();
    cv.notify_all();
  }

  // ---- Requests (server threads) ----------------------------------------------------------

  // The checks that come before anything else; answers a refusal itself.
  bool Admit(mg_connection *conn, std::string *rest) {
    const mg_request_info *ri = mg_get_request_info(conn);
    if (!HostAllowed(mg_get_header(conn, "Host"), address.port)) {
      Refuse(conn, 403, "Forbidden", "This view answers only to its loopback address.");
      return false;
    }
    if (!StripSecret(ri->local_uri, address.secret, rest)) {
      Refuse(conn, 403, "Forbidden", "Wrong or missing secret: ask `qelma /view` for the address.");
      return false;
    }
    const char *origin = mg_get_header(conn, "Origin");
    if (origin && !OriginAllowed(origin, mg_get_header(conn, "Host"), address.port)) {
      Refuse(conn, 403, "Forbidden", "Requests from other sites are refused.");
      return false;
    }
    return true;
  }

  int Request(mg_connection *conn) {
    std::string rest;
    if (!Admit(conn, &rest)) return 403;
    const mg_request_info *ri = mg_get_request_info(conn);
    std::string method = ri->request_method;
    bool head = method == "HEAD";
    if (rest == "action") {
      if (method != "POST") {
        Refuse(conn, 405, "Method Not Allowed", "Actions are POSTs.");
        return 405;
      }
      return Action(conn);
    }
    if (method != "GET" && !head) {
      Refuse(conn, 405, "Method Not Allowed", "Only GET and HEAD here; actions are POSTs.");
      return 405;
    }
    if (rest.empty() && ri->local_uri[strlen(ri->local_uri) - 1] != '/') {
      // The page's files are named relative to the folder the secret makes.
      mg_printf(conn, "HTTP/1.1 303 See Other\r\nLocation: /%s/\r\nContent-Length: 0\r\n%s\r\n",
                address.secret.c_str(), kHeaders);
      return 303;
    }
    std::string name = rest.empty() ? "index.html" : rest;
    for (size_t i = 0; i < kAssetCount; i++)
      if (name == kAssets[i].name) {
        Send(conn, 200, "OK", TypeOf(kAssets[i].name),
             std::string(reinterpret_cast<const char *>(kAssets[i].data), kAssets[i].size), head);
        return 200;
      }
    if (name == "snapshot.json" || name == "status.txt") {
      auto out = std::make_shared<std::string>();
      bool json = name == "snapshot.json";
      auto self = this;
      if (!OnServe([self, out, json] {
            if (json) {
              self->Flush(true);  // open pages get the same changes first
              *out = self->publisher.Full(self->seq);
            } else {
              *out = StatusTable(*self->sim);
            }
          })) {
        Refuse(conn, 503, "Service Unavailable", "The simulator is busy or stopping.");
        return 503;
      }
      Send(conn, 200, "OK", json ? "application/json" : "text/plain; charset=utf-8", *out, head);
      return 200;
    }
    Refuse(conn, 404, "Not Found", "No such page.");
    return 404;
  }

  // A page's action line, run on the serving thread; the reply says what came of it.
  std::string Perform(const std::string &line, const std::string &id) {
    auto out = std::make_shared<ActionResult>();
    IDispatch *target = app;
    if (!OnServe([out, target, line] { *out = RunAction(target, line); })) {
      out = std::make_shared<ActionResult>();
      out->error = "the simulator is busy or stopping";
    }
    Obj reply;
    reply.Add("type", "\"reply\"");
    if (!id.empty()) reply.Add("id", id);
    reply.Add("ok", Bool(out->ok));
    if (out->ok) reply.Add("answer", Bool(out->answer));
    if (!out->ok) reply.Add("error", Quote(out->error));
    return reply.Text();
  }

  int Action(mg_connection *conn) {
    const mg_request_info *ri = mg_get_request_info(conn);
    if (ri->content_length < 0 || ri->content_length > (long long)kMaxActionLine) {
      Refuse(conn, 413, "Payload Too Large", "An action is one short line.");
      return 413;
    }
    std::string line((size_t)ri->content_length, '\0');
    size_t got = 0;
    while (got < line.size()) {
      int n = mg_read(conn, &line[got], line.size() - got);
      if (n <= 0) break;
      got += (size_t)n;
    }
    line.resize(got);
    Send(conn, 200, "OK", "application/json", Perform(line, ""));
    return 200;
  }

  // ---- WebSockets (server threads) ---------------------------------------------------------

  int WsConnect(const mg_connection *c) {
    auto *conn = const_cast<mg_connection *>(c);
    std::string rest;
    if (!Admit(conn, &rest)) return 1;
    if (!OriginAllowed(mg_get_header(conn, "Origin"), mg_get_header(conn, "Host"), address.port)) {
      Refuse(conn, 403, "Forbidden", "A WebSocket needs the page's own Origin.");
      return 1;
    }
    std::lock_guard<std::mutex> lock(mu);
    if ((int)pages.size() >= kMaxPages || stopping) {
      Refuse(conn, 503, "Service Unavailable", "Too many pages are open.");
      return 1;
    }
    return 0;
  }

  void WsReady(mg_connection *conn) {
    auto page = std::make_shared<Page>();
    page->conn = conn;
    {
      std::lock_guard<std::mutex> lock(mu);
      pages[conn] = page;
      pageCount = (int)pages.size();
    }
    PostFlush();
  }

  int WsData(mg_connection *conn, int bits, char *data, size_t len) {
    int op = bits & 0xf;
    if (op == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
    if (op != MG_WEBSOCKET_OPCODE_TEXT) return 1;
    if (len > kMaxActionLine) return 0;
    // "ID words...": the id comes back in the reply.
    std::string line(data, len);
    size_t sp = line.find(' ');
    std::string id = line.substr(0, sp);
    bool numeric =
        !id.empty() && id.size() < 10 && id.find_first_not_of("0123456789") == std::string::npos;
    if (!numeric || sp == std::string::npos) return 0;
    Queue(conn, Perform(line.substr(sp + 1), id));
    return 1;
  }

  void WsClose(const mg_connection *conn) {
    std::unique_lock<std::mutex> lock(mu);
    auto it = pages.find(conn);
    if (it == pages.end()) return;
    std::shared_ptr<Page> page = it->second;
    page->closed = true;
    cv.wait(lock, [&] { return !page->writing; });
    pages.erase(conn);
    pageCount = (int)pages.size();
  }
};

namespace {

ViewServer::Impl *Of(void *cb) { return static_cast<ViewServer::Impl *>(cb); }

int OnRequest(mg_connection *conn, void *cb) { return Of(cb)->Request(conn); }
int OnWsConnect(const mg_connection *conn, void *cb) { return Of(cb)->WsConnect(conn); }
void OnWsReady(mg_connection *conn, void *cb) { Of(cb)->WsReady(conn); }
int OnWsData(mg_connection *conn, int bits, char *data, size_t len, void *cb) {
  return Of(cb)->WsData(conn, bits, data, len);
}
void OnWsClose(const mg_connection *conn, void *cb) { Of(cb)->WsClose(conn); }

int OnLog(const mg_connection *conn, const char *message) {
  const mg_context *ctx = mg_get_context(conn);
  auto *impl = ctx ? static_cast<ViewServer::Impl *>(mg_get_user_data(ctx)) : nullptr;
  if (impl && impl->log) impl->log(std::string("view: ") + message);
  return 1;
}

// Connects to the view's own port and hangs up.
void Knock(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
  }
  close(fd);
}

const int kNoView = -2;

// QELMA_VIEW_PORT, or 0 for any free port; kNoView for "off"; -1 when it is set but not a port
// number.
int WantedPort() {
  const char *text = getenv("QELMA_VIEW_PORT");
  if (!text || !*text) return 0;
  if (strcmp(text, "off") == 0) return kNoView;
  char *end = nullptr;
  long port = strtol(text, &end, 10);
  return (*end || port < 1 || port > 65535) ? -1 : (int)port;
}

}  // namespace

ViewServer::ViewServer(std::shared_ptr<Simulator> sim, LogFn log)
    : impl_(std::make_unique<Impl>(std::move(sim), std::move(log))) {}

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
  mg_init_library(0);
  std::string listen = "127.0.0.1:" + std::to_string(port);
  const char *options[] = {"listening_ports",
                           listen.c_str(),
                           "num_threads",
                           kThreads,
                           "request_timeout_ms",
                           "10000",
                           "websocket_timeout_ms",
                           "86400000",
                           "enable_keep_alive",
                           "yes",
                           "access_control_list",
                           "-0.0.0.0/0,+127.0.0.1",
                           nullptr};
  mg_callbacks callbacks;
  memset(&callbacks, 0, sizeof callbacks);
  callbacks.log_message = OnLog;
  m.ctx = mg_start(&callbacks, &m, options);
  if (!m.ctx) {
    m.log("view: cannot listen on " + listen + "; no view");
    return false;
  }
  mg_server_port ports[1];
  if (mg_get_server_ports(m.ctx, 1, ports) < 1 || ports[0].port <= 0) {
    m.log("view: no listening port; no view");
    Stop();
    return false;
  }
  m.address.port = ports[0].port;
  m.address.secret = secret;
  m.address.pid = getpid();
  m.address.url = "http://127.0.0.1:" + std::to_string(m.address.port) + "/" + secret + "/";
  m.app = NewApplication(m.sim);
  mg_set_request_handler(m.ctx, "/", OnRequest, &m);
  mg_set_websocket_handler(m.ctx, ("/" + secret + "/ws").c_str(), OnWsConnect, OnWsReady, OnWsData,
                           OnWsClose, &m);
  m.sender = std::thread([&m] { m.SendLoop(); });
  Impl *self = &m;
  m.sim->onChange = [self] { self->Changed(); };
  std::string err;
  if (!WriteAddress(m.address, &err)) m.log("view: cannot record the address: " + err);
  // The address carries the secret, which the log must not: qelma /view shows it.
  m.log("view on http://127.0.0.1:" + std::to_string(m.address.port) +
        "/ (qelma /view gives the address)");
  return true;
}

void ViewServer::Stop() {
  Impl &m = *impl_;
  if (!m.ctx) return;
  // First, so that `qelma /view` no longer names a simulator that is going.
  RemoveAddress(m.address);
  m.sim->onChange = nullptr;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    m.stopping = true;
    m.cv.notify_all();
  }
  if (m.sender.joinable()) m.sender.join();
  {
    // "Going away" (1001) to every page: a browser answers at once, and its connection's
    // thread then ends without waiting out a read.
    std::lock_guard<std::mutex> lock(m.mu);
    for (auto &kv : m.pages)
      if (!kv.second->closed)
        mg_websocket_write(kv.second->conn, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, "\x03\xe9", 2);
  }
  // civetweb's listening thread notices the stop only when its poll returns, which can take
  // seconds; a connection wakes it, so the port is free (QELMA_VIEW_PORT) as the process ends.
  std::atomic<bool> stopped{false};
  int port = m.address.port;
  std::thread wake([&stopped, port] {
    while (!stopped) {
      if (port > 0) Knock(port);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  mg_stop(m.ctx);
  stopped = true;
  wake.join();
  m.ctx = nullptr;
  if (m.app) m.app->Release();
  m.app = nullptr;
}

}  // namespace view
}  // namespace sim
