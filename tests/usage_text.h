// What qelco prints for usage: the banner and the command summary, byte for byte. Both the
// unit test of the help texts and the end-to-end test of the command line compare with these.
#ifndef TESTS_USAGE_TEXT_H
#define TESTS_USAGE_TEXT_H

namespace usage_text {

// Two compile-time strings hold the expected help output: a banner on how to start the tool, and a
// longer table of commands. They are independent constants, so a test can compare with either one
// alone. Each ends in a newline, so one can follow the other with no separator between them. Being
// inline, they keep a single definition however many test sources include the header.
inline constexpr char kBanner[] =
    "QELCO command controls QELMA via OLE, starts one if not running.\n"
    "You must be using OLE-enabled QELMA32, and have issued the command\n"
    "  qelma32 /register\n"
    "at some time previously.  Known commands: (case insignificant)\n"
    "\n"
    " QELCO SHELL\t\t Enter interactive loop accepting commands\n"
    " QELCO command args args Execute the command specified\n";

// Spacing and spelling are part of the expected value, so tidying the table here changes what the
// tests demand. The "TRAIN-related" line starts with one space where the command lines start with
// two, and no space stands between {PANEL=MIN/REST/HIDE} and {ID=n}. The literals are joined with
// nothing added, so each line must carry its own \n; dropping one would run two commands together.
inline constexpr char kSummary[] =
    "Commands:\n"
    "  (Blank lines and text after ; is ignored (except as part of SAY text))\n"
    "  FILE path              Run commands from \"path\"\n"
    "  QUIT                   Close the QELMA app\n"
    "  LOAD path              Load up an interlocking (or L)\n"
    "  INITIATE nnn           Initiate at signal nnn (or I)\n"
    "  CANCEL nnn             Cancel signal nnn (or C)\n"
    "  CANCEL ALL             Cancel all signals\n"
    "  FLEET nnn              Fleet and try to initiate signal nnn\n"
    "  UNFLEET nnn            Cancel fleeting on signal nnn\n"
    "  ASPECT nnn             Show aspect of signal nnn (or A)\n"
    "  FSD nnn {hide}         Show (hide) full signal disp nnn window\n"
    "  EXIT xxx               Press exit button xxx (or X)\n"
    "  OCCUPY ttt             Occupy track section ttt (or O)\n"
    "  VACATE ttt             Vacate track section ttt (or V)\n"
    "  SWITCH nn P {hold}     P is R or N, hold locks key (SWITCH or W)\n"
    "  SWITCH NALL            Normal all switchs\n"
    "  ROUTE nnn xxx          Line a route from sig nnn to xxx (or R)\n"
    "  RELAY nnNNN            Show the state of given relay or logic point.\n"
    "  VERIFY rly rly !rly... Verify true/false logic terms\n"
    "  WAIT ms                Wait ms milliseconds (useful in files)\n"
    "  WINDOW cmd             maximize, minimize, restore app window\n"
    "  SHOWSTOPS cmd          always, never, tripping\n"
    "  SAY stuff stuff stuff  Print text as QELMA demo legend (not on cmd line)\n"
    "  TRAIN starttrk {SPEED=n.n} {PANEL=MIN/REST/HIDE}{ID=n}\n"
    "                         {CONTROLMODE=AUTO|MANUAL} (dft auto anon)\n"
    " TRAIN-related cmds: HALT n, KILL n, SPEED n ff.ff, PANEL MIN/REST/HIDE,\n"
    "  AUTOPILOT n {off}, ACCEPTCO n, REVERSE n.  (KILL ALL, too).\n";

}  // namespace usage_text

#endif
