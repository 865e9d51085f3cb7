// A private tmux server on a socket in a world's home, for driving qelco in a real terminal.
// Tests poll the pane for what they expect, with a bound, and never sleep for a fixed time.
#ifndef TESTS_E2E_TMUX_H
#define TESTS_E2E_TMUX_H

#include "tests/e2e/harness.h"
#include "tests/wait_until.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {

class Tmux {
 public:
  // `name` tells apart the servers of one world, as one that ends takes a while to go.
  explicit Tmux(const World &w, const std::string &name = "tmux")
      : w_(w), socket_(w.home() + "/" + name + ".sock") {}
  ~Tmux() { Run({"kill-server"}); }
  Tmux(const Tmux &) = delete;
  Tmux &operator=(const Tmux &) = delete;

  static constexpr const char *kTmux = "/usr/bin/tmux";

  Result Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-S", socket_});
    return w_.Run(kTmux, args);
  }
  // Starts `command` (a shell command line) in a 100x30 pane named "qelco".
  Result Start(const std::string &command) const {
    return Run({"new-session", "-d", "-s", "qelco", "-x", "100", "-y", "30", command});
  }
  // The pane's text, each line without its trailing blanks.
  std::string Screen() const { return Run({"capture-pane", "-p", "-t", "qelco"}).out; }
  // Polls the screen, bounded by a generous limit, until it begins with `top`.
  bool WaitFor(const std::string &top, std::string *screen) const {
    return Poll([&](const std::string &s) { return s.compare(0, top.size(), top) == 0; }, screen,
                "a screen that begins with " + top);
  }
  // Polls until the screen holds `part` anywhere.
  bool WaitForPart(const std::string &part, std::string *screen) const {
    return Poll([&](const std::string &s) { return s.find(part) != std::string::npos; }, screen,
                "a screen that holds " + part);
  }
  // Polls until the screen holds `one` or `other`.
  bool WaitForEither(const std::string &one, const std::string &other, std::string *screen) const {
    return Poll(
        [&](const std::string &s) {
          return s.find(one) != std::string::npos || s.find(other) != std::string::npos;
        },
        screen, "a screen that holds " + one + " or " + other);
  }
  // The row of the cursor, 0 at the top.
  int CursorRow() const {
    return atoi(Run({"display-message", "-p", "-t", "qelco", "#{cursor_y}"}).out.c_str());
  }
  // Polls until the cursor is on `row`.
  bool WaitForCursorRow(int row) const {
    std::string screen;
    return Poll([&](const std::string &) { return CursorRow() == row; }, &screen,
                "the cursor on row " + std::to_string(row));
  }
  // The cursor as "column,row", 0,0 at the top left.
  std::string Cursor() const {
    std::string at = Run({"display-message", "-p", "-t", "qelco", "#{cursor_x},#{cursor_y}"}).out;
    if (!at.empty() && at.back() == '\n') at.pop_back();
    return at;
  }
  // Polls until the cursor is in `column`, and gives the place it is at.
  bool WaitForCursorColumn(int column, std::string *at) const {
    std::string screen;
    const std::string prefix = std::to_string(column) + ",";
    return Poll(
        [&](const std::string &) {
          *at = Cursor();
          return at->compare(0, prefix.size(), prefix) == 0;
        },
        &screen, "the cursor in column " + std::to_string(column));
  }
  // Polls until the pane's shell runs a program named `name` (its comm).
  bool WaitForProgram(const std::string &name) const {
    std::string pid = Run({"display-message", "-p", "-t", "qelco", "#{pane_pid}"}).out;
    if (!pid.empty() && pid.back() == '\n') pid.pop_back();
    std::string screen;
    return Poll(
        [&](const std::string &) {
          std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
          for (std::string child; children >> child;) {
            std::ifstream comm("/proc/" + child + "/comm");
            std::string command;
            if (std::getline(comm, command) && command == name) return true;
          }
          return false;
        },
        &screen, "a program named " + name + " in the pane");
  }
  // Types `line` and Enter.
  void Type(const std::string &line) const { Run({"send-keys", "-t", "qelco", line, "Enter"}); }
  // Sends keys as tmux names them ("Tab", "C-c", "Up") or as literal text.
  void Keys(const std::vector<std::string> &keys) const {
    std::vector<std::string> args = {"send-keys", "-t", "qelco"};
    args.insert(args.end(), keys.begin(), keys.end());
    Run(args);
  }

 private:
  // Each look starts tmux, so it looks every 20 ms rather than WaitUntil's 5.
  template <class Test>
  bool Poll(Test test, std::string *screen, const std::string &what) const {
    bool came = WaitUntil(
        [&] {
          *screen = Screen();
          return test(*screen);
        },
        30000, 20);
    if (!came) ADD_FAILURE() << "never came: " << what;
    return came;
  }

  const World &w_;
  std::string socket_;
};

}  // namespace e2e

#endif  // TESTS_E2E_TMUX_H
