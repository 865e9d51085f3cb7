// Commands refused for their arguments before any call is made: the words as typed and the
// one message each prints. The unit test of the commands runs them against a fake simulator
// (no call at all, unless the row says otherwise); the end-to-end test runs them through the
// real qelco, and the interlocking is untouched after them all.
#ifndef TESTS_ARGUMENT_ERRORS_H
#define TESTS_ARGUMENT_ERRORS_H

#include <string>
#include <vector>

namespace argument_errors {

// One row of the table: the words of a command, the exact text it must print, and whether the
// refusal comes before any call. It stays an aggregate so that rows can be written as brace lists.
// A row with two values, such as {{"load"}, "..."}, takes the default for noCall, and only a row
// that differs has to give a third.
struct Case {
  // The verb comes first, then its arguments, with case and empty words kept. Case matters because
  // some messages quote the verb as typed: "HALT" and "halt" expect different text.
  std::vector<std::string> words;
  // The whole expected text, final newline included, not a fragment to search for. It may span
  // lines, as in the TRAIN row with NOEQ. The rows point it at string literals, so nothing has to
  // free it.
  const char *err;
  bool noCall = true;  // false: refused only after the call that fetches an earlier word's object
};

// Being inline, the function can be included by several test sources of one program, and they all
// share one table.
inline const std::vector<Case> &Cases() {
  // Built on the first call and constant afterwards. Rows also pin which check speaks first when
  // several arguments are bad: in "w nall x" neither the number nor the position is valid, and the
  // message is about the position. In "route 12 15" the 12 is accepted and its object fetched
  // before the odd 15 is refused, hence the false there; in "route 0 14" the first number already
  // fails, so the default stands.
  static const std::vector<Case> cases = {
      {{"load"}, "Expected path after LOAD missing.\n"},
      {{"L"}, "Expected path after LOAD missing.\n"},
      {{"initiate"}, "Expected signal # after INITIATE missing.\n"},
      {{"i"}, "Expected signal # after INITIATE missing.\n"},
      {{"cancel"}, "Expected signal # after CANCEL missing.\n"},
      {{"C"}, "Expected signal # after CANCEL missing.\n"},
      {{"fleet"}, "Expected signal # after FLEET missing.\n"},
      {{"unfleet"}, "Expected signal # after UNFLEET missing.\n"},
      {{"aspect"}, "Expected signal # after ASPECT missing.\n"},
      {{"a"}, "Expected signal # after ASPECT missing.\n"},
      {{"fsd"}, "Expected signal # after FSD missing.\n"},
      {{"exit"}, "Expected exit light # after exit missing.\n"},
      {{"x"}, "Expected exit light # after exit missing.\n"},
      {{"occupy"}, "Expected track sec # after OCCUPY missing.\n"},
      {{"o"}, "Expected track sec # after OCCUPY missing.\n"},
      {{"vacate"}, "Expected track sec # after VACATE missing.\n"},
      {{"v"}, "Expected track sec # after VACATE missing.\n"},
      {{"switch"}, "Expected # and position for SWITCH missing.\n"},
      {{"sw", "5"}, "Expected # and position for SWITCH missing.\n"},
      {{"w", "nall", "x"}, "SWITCH Position must be N or R, not \"x\"\n"},
      {{"route"}, "Expected 2 signal #s after ROUTE missing.\n"},
      {{"r", "12"}, "Expected 2 signal #s after ROUTE missing.\n"},
      {{"wait"}, "Millisecond count after WAIT missing.\n"},
      {{"train"}, "TRAIN start-track arg missing.\n"},
      {{"HALT"}, "TRAIN ID number missing for \"HALT\".\n"},
      {{"kill"}, "TRAIN ID number missing for \"kill\".\n"},
      {{"Speed"}, "TRAIN ID number missing for \"Speed\".\n"},
      {{"autopilot"}, "TRAIN ID number missing for \"autopilot\".\n"},
      {{"auto"}, "TRAIN ID number missing for \"auto\".\n"},
      {{"panel"}, "TRAIN ID number missing for \"panel\".\n"},
      {{"reverse"}, "TRAIN ID number missing for \"reverse\".\n"},
      {{"acceptco"}, "TRAIN ID number missing for \"acceptco\".\n"},
      {{"showstops"}, "ShowStops policy arg missing.\n"},
      {{"relay"}, "Relay name after RELAY missing.\n"},
      {{"window"}, "Window state after APPWINDOW missing.\n"},
      {{"fsd", "12", "show"}, "Optional arg to FSD must be \"hide\", not show\n"},
      {{"switch", "5", "nall"}, "SWITCH Position must be N or R, not \"nall\"\n"},
      {{"switch", "5", "r", "keep"}, "SWITCH optional arg must be \"hold\".\n"},
      {{"switch", "4", "r"}, "Invalid signal # (must be + odd): 4\n"},
      {{"exit", "7"}, "Invalid exit light number (must be positive, even): 7\n"},
      {{"cancel", "0"}, "Invalid signal number (must be positive): 0\n"},
      {{"initiate", "-3"}, "Invalid signal number (must be positive): -3\n"},
      {{"route", "0", "14"}, "Invalid signal number (must be positive): 0\n"},
      {{"halt", "3x"}, "Bad train number: 3x\n"},
      {{"halt", "0"}, "Bad train number: 0\n"},
      {{"halt", "-2"}, "Bad train number: -2\n"},
      {{"halt", "all"}, "Bad train number: all\n"},
      {{"train", "101", "NOEQ"}, "Missing = in TRAIN arg: NOEQ\nFailed to create train.\n"},
      {{"switch", "5"}, "Expected # and position for SWITCH missing.\n"},
      {{"route", "12"}, "Expected 2 signal #s after ROUTE missing.\n"},
      {{"switch", "5", "reverse"}, "SWITCH Position must be N or R, not \"reverse\"\n"},
      {{"switch", "0", "n"}, "Invalid signal # (must be + odd): 0\n"},
      {{"aspect", "-3"}, "Invalid signal number (must be positive): -3\n"},
      {{"route", "x12", "14"}, "Invalid signal number (must be positive): x12\n"},
      {{"route", "12", "15"}, "Invalid exit light number (must be positive, even): 15\n", false},
      {{"exit", "0"}, "Invalid exit light number (must be positive, even): 0\n"},
      {{"halt"}, "TRAIN ID number missing for \"halt\".\n"},
      {{"KILL"}, "TRAIN ID number missing for \"KILL\".\n"},
      {{"reverse", "-2"}, "Bad train number: -2\n"},
      {{"speed", "-99999999999", "5"}, "Bad train number: -99999999999\n"},
      {{"panel", "", "MIN"}, "Bad train number: \n"},
      {{"WAIT"}, "Millisecond count after WAIT missing.\n"},
      {{"l"}, "Expected path after LOAD missing.\n"},
  };
  // The table is static, so the reference stays valid after the return and callers can loop over
  // it without a copy.
  return cases;
}

// The words joined by blanks, to name a case in a failure.
inline std::string Label(const Case &c) {
  std::string label;
  // Each word brings its own blank, so the label ends in one: "switch 5 " for {"switch", "5"}. An
  // empty word shows only as a doubled blank, as in "panel  MIN ".
  for (const std::string &w : c.words) label += w + " ";
  return label;
}

}  // namespace argument_errors

#endif  // TESTS_ARGUMENT_ERRORS_H
