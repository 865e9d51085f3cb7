#include "tools/qelco-test/watch.h"

#include "ole/front/lines.h"
#include "platform/portable/ascii.h"
#include "sim/host/host.h"
#include "sim/layout/loader.h"
#include "tools/qelco-test/interrupts.h"
#include "tools/qelco-test/report.h"

#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Nested FILE lines deeper than this are not followed (the front end refuses them too).
const int kMaxDepth = 32;
// A save is often several events (write, rename, attributes); those within this many
// milliseconds of the first are one save.
const int kSettleMs = 30;
// How often a folder that went (replaced by mv or mkdir) is looked for again.
const int kMissingMs = 200;

// Links and other spellings of one file come out as one string, the key in users; empty when the
// path does not resolve.
std::string RealPath(const std::string &path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : "";
}

void AddUses(const std::string &script, int depth, std::set<std::string> *used) {
  std::string real = RealPath(script);
  if (real.empty() || !used->insert(real).second || depth > kMaxDepth) return;
  // Read as a layout is: a regular file, bounded, never waiting on a FIFO.
  std::string whole, why;
  if (host::ReadWholeFile(script, sim::kMaxLayoutBytes, &whole, &why) != host::ReadStatus::kOk)
    return;
  std::istringstream in(whole);
  for (std::string line; std::getline(in, line);) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    ParsedLine parsed = ParseLine(text.data());
    if (parsed.kind != LineKind::kCommand || parsed.count < 2) continue;
    const char *verb = parsed.words[0];
    if (AsciiEqualNoCase(verb, "file")) {
      AddUses(parsed.words[1], depth + 1, used);
    } else if (AsciiEqualNoCase(verb, "load") || AsciiEqualNoCase(verb, "l")) {
      std::string layout = RealPath(parsed.words[1]);
      if (!layout.empty()) used->insert(layout);
    }
  }
}

// Keeps the final slash, so that folder plus event name gives back the full path: /w/a.qel gives
// /w/.
std::string Folder(const std::string &path) { return path.substr(0, path.rfind('/') + 1); }

bool WatchedKind(const std::string &name) {
  for (const char *suffix : {".qel", ".lay"})
    if (name.size() > 4 && name.compare(name.size() - 4, 4, suffix) == 0) return true;
  return false;
}

}  // namespace

std::set<std::string> FilesUsed(const Scenario &scenario) {
  std::set<std::string> used;
  AddUses(scenario.path, 0, &used);
  return used;
}

int WatchAndRerun(const Replan &replan, const RunSome &run) {
  int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  sigset_t signals = InterruptSignals();
  int interrupts = signalfd(-1, &signals, SFD_CLOEXEC);
  if (notify < 0 || interrupts < 0) {
    fprintf(stderr, "qelco-test: cannot watch files: %s\n", strerror(errno));
    return 2;
  }
  std::vector<Scenario> scenarios;
  std::map<std::string, std::set<std::string>> users;  // real path -> scenario names
  std::set<std::string> known;                         // the scenario names of the selection
  std::map<int, std::string> folders;                  // watch descriptor -> real folder path
  std::set<std::string> watchedFolders;
  bool missing = false;  // a folder of a used file is not watched: looked for again soon
  // The scenarios and what they use, and a watch on every folder that holds such a file (a
  // folder, as editors save by writing a new file and renaming it over the old one).
  auto look = [&](bool *changed) {
    std::set<std::string> before = known;
    if (!replan(&scenarios)) scenarios.clear();
    users.clear();
    known.clear();
    for (const Scenario &s : scenarios) {
      known.insert(s.name);
      for (const std::string &f : FilesUsed(s)) users[f].insert(s.name);
    }
    missing = false;
    for (const auto &u : users) {
      std::string folder = Folder(u.first);
      if (!watchedFolders.insert(folder).second) continue;
      int wd = inotify_add_watch(notify, folder.c_str(),
                                 IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
      if (wd < 0) {
        watchedFolders.erase(folder);  // not there (yet): tried again until it is
        missing = true;
      }
      if (wd >= 0) folders[wd] = folder;
    }
    if (changed) *changed = before != known;
  };
  look(nullptr);
  printf("watching %zu files of %zu scenarios; Ctrl-C ends\n", users.size(), scenarios.size());
  fflush(stdout);

  for (;;) {
    std::set<std::string> saved;
    // Until the first event, then only while more come; a folder missing is looked for again
    // every so often.
    int wait = missing ? kMissingMs : -1;
    for (;;) {
      pollfd fds[2] = {{notify, POLLIN, 0}, {interrupts, POLLIN, 0}};
      int n = poll(fds, 2, wait);
      if (n < 0 && errno == EINTR) continue;
      if (fds[1].revents & POLLIN) {
        signalfd_siginfo info;
        int sig =
            read(interrupts, &info, sizeof info) == sizeof info ? (int)info.ssi_signo : SIGTERM;
        fflush(stdout);
        signal(sig, SIG_DFL);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, sig);
        sigprocmask(SIG_UNBLOCK, &just, nullptr);
        raise(sig);
        return 128 + sig;
      }
      if (n <= 0) break;  // settled
      alignas(inotify_event) char buf[16384];
      for (ssize_t got; (got = read(notify, buf, sizeof buf)) > 0;) {
        for (char *p = buf; p < buf + got;) {
          const inotify_event *e = reinterpret_cast<const inotify_event *>(p);
          p += sizeof(inotify_event) + e->len;
          auto folder = folders.find(e->wd);
          if (folder != folders.end() && (e->mask & (IN_IGNORED | IN_MOVE_SELF))) {
            // The folder was removed or moved away (mv, rm -r, then mkdir): its watch is let go
            // and the next look watches whatever folder is at that path by then.
            if (e->mask & IN_MOVE_SELF) inotify_rm_watch(notify, e->wd);
            watchedFolders.erase(folder->second);
            folders.erase(folder);
            missing = true;
            wait = kSettleMs;
            continue;
          }
          if (folder == folders.end() || e->len == 0 || !WatchedKind(e->name)) continue;
          saved.insert(folder->second + e->name);
        }
      }
      if (!saved.empty()) wait = kSettleMs;
    }
    bool newScenarios = false;
    std::set<std::string> before = known;
    look(&newScenarios);
    std::set<std::string> affected;
    for (const std::string &path : saved) {
      auto u = users.find(path);
      if (u != users.end()) affected.insert(u->second.begin(), u->second.end());
    }
    for (const std::string &name : known)
      if (!before.count(name)) affected.insert(name);
    if (affected.empty()) continue;
    std::vector<Scenario> again;
    for (const Scenario &s : scenarios)
      if (affected.count(s.name)) again.push_back(s);
    std::string what, here = RealPath(".") + "/";
    for (const std::string &path : saved)
      what += (what.empty() ? "" : ", ") +
              (path.compare(0, here.size(), here) == 0 ? path.substr(here.size()) : path);
    printf("saved %s: running %zu scenario%s\n", TerminalText(what, false).c_str(), again.size(),
           again.size() == 1 ? "" : "s");
    fflush(stdout);
    run(again);
  }
}
