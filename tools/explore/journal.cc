#include "tools/explore/journal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace explore {

namespace {

// The step's lines, a newline after each; the length first.
const size_t kRegionBytes = 1 << 20;
const size_t kTextAt = sizeof(size_t);

std::string OneLine(std::string s) {
  for (char &c : s)
    if (c == '\n' || c == '\t') c = ' ';
  return s;
}

}  // namespace

Journal::Journal() {
  void *p = mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p != MAP_FAILED) {
    region_ = static_cast<char *>(p);
    memset(region_, 0, kTextAt);
  }
  if (pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
}

Journal::~Journal() {
  if (region_) munmap(region_, kRegionBytes);
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
}

void Journal::CloseReading() {
  close(pipe_[0]);
  pipe_[0] = -1;
}

void Journal::CloseWriting() {
  close(pipe_[1]);
  pipe_[1] = -1;
}

void Journal::Begin(const std::vector<std::string> &lines) {
  prefix_ = 0;
  for (const std::string &l : lines) {
    if (kTextAt + prefix_ + l.size() + 1 > kRegionBytes) break;
    memcpy(region_ + kTextAt + prefix_, l.data(), l.size());
    prefix_ += l.size();
    region_[kTextAt + prefix_++] = '\n';
  }
  memcpy(region_, &prefix_, sizeof prefix_);
}

void Journal::Try(const std::vector<std::string> &lines) {
  size_t at = prefix_;
  for (const std::string &l : lines) {
    if (kTextAt + at + l.size() + 1 > kRegionBytes) break;
    memcpy(region_ + kTextAt + at, l.data(), l.size());
    at += l.size();
    region_[kTextAt + at++] = '\n';
  }
  memcpy(region_, &at, sizeof at);
}

std::vector<std::string> Journal::Trying() const {
  size_t n = 0;
  memcpy(&n, region_, sizeof n);
  std::vector<std::string> lines;
  std::stringstream in(std::string(region_ + kTextAt, std::min(n, kRegionBytes - kTextAt)));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

void Journal::Write(const std::string &text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(pipe_[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += (size_t)n;
  }
}

void Journal::Found(const Violation &v) {
  std::string text = "V " + v.rule + "\t" + v.name + "\t" + OneLine(v.what) + "\n";
  for (const std::string &l : v.lines) text += "L " + OneLine(l) + "\n";
  Write(text);
}

void Journal::Done(const Tally &t) {
  char text[128];
  snprintf(text, sizeof text, "T %ld %ld %ld %d\n", t.states, t.actions, t.reduced,
           t.stopped ? 1 : 0);
  Write(text);
}

bool Journal::Collect(std::vector<Violation> *found, Tally *tally) {
  std::string all;
  char buf[65536];
  for (;;) {
    ssize_t n = read(pipe_[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, (size_t)n);
  }
  bool done = false;
  std::stringstream in(all);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 2) continue;
    std::string rest = line.substr(2);
    if (line[0] == 'V') {
      Violation v;
      std::stringstream fields(rest);
      std::getline(fields, v.rule, '\t');
      std::getline(fields, v.name, '\t');
      std::getline(fields, v.what);
      found->push_back(v);
    } else if (line[0] == 'L' && !found->empty()) {
      found->back().lines.push_back(rest);
    } else if (line[0] == 'T') {
      int stopped = 0;
      done = sscanf(rest.c_str(), "%ld %ld %ld %d", &tally->states, &tally->actions,
                    &tally->reduced, &stopped) == 4;
      tally->stopped = stopped != 0;
    }
  }
  return done;
}

}  // namespace explore
