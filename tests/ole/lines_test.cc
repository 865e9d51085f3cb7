// Lines as commands: the line rules, reading as a text stream, scripts and the shell.
#include "ole/front/lines.h"

#include "tests/ole/app_fixture.h"
#include "tests/ole/temp_home.h"

#include <cstring>

namespace {

typedef std::vector<std::string> Strings;

// Only the field that belongs to the kind is compared; the expected word count comes from the size
// of words.
struct LineCase {
  std::string line;
  LineKind kind;
  Strings words;       // kCommand
  std::string remark;  // kRemark
};

TEST(ParseLine, Rules) {
  // In a command ";" starts a comment and the word "qelco" is dropped wherever it stands, in
  // either case. A remark keeps everything after "say" up to the line end, semicolons and leading
  // spaces included. "say" needs no space behind it, so "sayhello" remarks "hello", but it must
  // lead the line: "qelco say hello" is a command of two words.
  const LineCase cases[] = {
      {"  initiate 12 ; set up the first signal\n", LineKind::kCommand, {"initiate", "12"}, ""},
      {"say Trains enter ; slowly\n", LineKind::kRemark, {}, " Trains enter ; slowly"},
      {"sayhello\n", LineKind::kRemark, {}, "hello"},
      {" \tSAY  hi\n", LineKind::kRemark, {}, "  hi"},
      {"say", LineKind::kRemark, {}, ""},
      {"qelco say hello\n", LineKind::kCommand, {"say", "hello"}, ""},
      {"QELCO initiate 12\n", LineKind::kCommand, {"initiate", "12"}, ""},
      {"initiate qelco 12 QelCo\n", LineKind::kCommand, {"initiate", "12"}, ""},
      {"qelco\n", LineKind::kEmpty, {}, ""},
      // Every word of a line is kept.
      {"1 2 3 4 5 6 7 8 9 10 11 12\n",
       LineKind::kCommand,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
       ""},
      {"qelco 1 2 3 4 5 6 7 8 9 10 qelco 11\n",
       LineKind::kCommand,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
       ""},
      {"", LineKind::kEmpty, {}, ""},
      {"\n", LineKind::kEmpty, {}, ""},
      {"   \t  \n", LineKind::kEmpty, {}, ""},
      {"; only a comment\n", LineKind::kEmpty, {}, ""},
      {"   ; indented comment\n", LineKind::kEmpty, {}, ""},
      {"initiate 12\r\n", LineKind::kCommand, {"initiate", "12"}, ""},
      {"relay\rA\n", LineKind::kCommand, {"relay", "A"}, ""},
      {"say hi\r there\n", LineKind::kRemark, {}, " hi\r there"},
      {"relay A\nrelay B\n", LineKind::kCommand, {"relay", "A"}, ""},
      {"leave\n", LineKind::kLeave, {}, ""},
      {"LEAVE now\n", LineKind::kLeave, {}, ""},
      {"qelco leave\n", LineKind::kLeave, {}, ""},
      {"quit\n", LineKind::kCommand, {"quit"}, ""},
      {"sa y\n", LineKind::kCommand, {"sa", "y"}, ""},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE("'" + c.line + "'");
    // Each case gets its own writable copy; a vector adds no NUL of its own, so one is appended.
    std::vector<char> buf(c.line.begin(), c.line.end());
    buf.push_back('\0');
    ParsedLine p = ParseLine(buf.data());
    EXPECT_EQ(p.kind, c.kind);
    if (c.kind == LineKind::kCommand) {
      EXPECT_EQ(Strings(p.words.begin(), p.words.end()), c.words);
      EXPECT_EQ(p.count, (int)c.words.size());
    }
    if (c.kind == LineKind::kRemark) {
      EXPECT_EQ(p.remark, c.remark);
    }
  }
}

class Lines : public AppFixture {
 protected:
  Lines() {
    // The Boolean stays at its default, false, which is why the relays read in these tests print
    // as DROPPED and fail as terms of verify.
    appObject.On("RelayState").vt = VT_BOOL;
    appObject.On("Remark");
    appObject.On("QUIT");
  }
  // Arguments of each call of `member` on the application.
  Strings ArgsOf(const char *member) {
    Strings out;
    // Looks at the first array element, which is the last argument in Automation order. A call
    // without arguments still adds an empty string, so the size counts the calls, as the QUIT
    // checks need.
    for (const InvokeRecord &r : appObject.invokes)
      if (r.member == member) out.push_back(r.args.empty() ? "" : r.args[0].text);
    return out;
  }
  Output RunFile(const std::string &path) {
    Capture capture;
    RunScriptFile(app, path.c_str());
    return capture.Finish();
  }
  TempHome home;
};

TEST_F(Lines, ContinueFlag) {
  struct Case {
    const char *line;
    bool goOn;
  } cases[] = {
      {"leave\n", false}, {"quit\n", false}, {"Quit now\n", false}, {"relay A\n", true},
      {"\n", true},       {"say x\n", true}, {"; quit\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    std::string buf = c.line;
    Capture capture;
    EXPECT_EQ(ProcessLine(app, &buf[0]), c.goOn);
    capture.Finish();
  }
  // Nothing clears the record between the cases, so these are totals over all seven lines. The two
  // quit lines call QUIT, while leave stops the loop without it and "; quit" is a comment.
  EXPECT_EQ(ArgsOf("QUIT").size(), 2u);
  EXPECT_EQ(ArgsOf("Remark"), Strings{" x"});
  EXPECT_EQ(ArgsOf("RelayState"), Strings{"A"});
}

// Reads every line of `text` the way scripts are read; a line that is skipped shows as
// "<too long>" or "<NUL>".
Strings ReadAll(const std::string &text) {
  // tmpfile opens a binary stream, so CR, Ctrl-Z and NUL bytes reach ReadLine unchanged and the
  // rules tested are its own.
  FILE *f = tmpfile();
  fwrite(text.data(), 1, text.size(), f);
  // C requires a repositioning between writing and reading the same stream.
  rewind(f);
  Strings lines;
  std::string line;
  for (LineRead r; (r = ReadLine(f, &line)) != LineRead::kEnd;) {
    if (r == LineRead::kTooLong)
      lines.push_back("<too long>");
    else if (r == LineRead::kHasNul)
      lines.push_back("<NUL>");
    else
      lines.push_back(line);
  }
  // The end, once met, stays.
  EXPECT_EQ(ReadLine(f, &line), LineRead::kEnd);
  fclose(f);
  return lines;
}

TEST(ReadLine, TextStreamRules) {
  std::string a200(200, 'a');
  // The limit counts the text without its line end: kMaxLineLength bytes followed by "\n" or
  // "\r\n" come through whole, and one byte more is too long.
  std::string longest(kMaxLineLength, 'b');
  // Only a CR right before the LF goes, so "a\r\r\n" keeps one. Ctrl-Z (0x1A) ends the text even
  // inside an overlong line, but what stood before it still counts as a line. The texts with a NUL
  // need an explicit length, since a plain literal would end there, and "\x1A" is split from "cd"
  // because c and d would be read as more hex digits.
  struct Case {
    std::string text;
    Strings lines;
  } cases[] = {
      {"one\ntwo\n", {"one\n", "two\n"}},
      {"one\r\ntwo\r\n", {"one\n", "two\n"}},
      {"a\rb\n", {"a\rb\n"}},
      {"a\r", {"a\r"}},
      {"a\r\r\n", {"a\r\n"}},
      {"last", {"last"}},
      // Lines come whole up to the limit; a longer one is dropped to its line end.
      {a200 + "\n", {a200 + "\n"}},
      {longest + "\n" + "x\n", {longest + "\n", "x\n"}},
      {longest + "\r\n", {longest + "\n"}},
      {longest, {longest}},
      {longest + "b\nx\n", {"<too long>", "x\n"}},
      {std::string(100000, 'c') + "\nx", {"<too long>", "x"}},
      {longest + "b", {"<too long>"}},
      {longest + "b\x1A" + "x\n", {"<too long>"}},
      // A NUL byte anywhere makes the line unreadable, and only that line.
      {std::string("\0quit\nx\n", 8), {"<NUL>", "x\n"}},
      {std::string("relay A\0\n", 9), {"<NUL>"}},
      {"ab\x1A"
       "cd\nef\n",
       {"ab"}},
      {"ab\n\x1A"
       "cd\n",
       {"ab\n"}},
      {"ab\r\x1A", {"ab\r"}},
      {"", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadAll(c.text), c.lines);
  }
}

TEST_F(Lines, ScriptEchoesAndRunsEachLine) {
  std::string path = home.Write("s.txt",
                                "  relay A ; first\n"
                                "say Trains enter ; slowly\n"
                                "\n"
                                "relay B\r\n"
                                "relay C");
  Output o = RunFile(path);
  // The echo shows the line as read, comment included, with CRLF already turned into LF. The last
  // line has no line end, so its output follows directly: "relay CRelay C".
  EXPECT_EQ(o.out,
            ">   relay A ; first\nRelay A is DROPPED\n"
            "> say Trains enter ; slowly\n"
            "> \n"
            "> relay B\nRelay B is DROPPED\n"
            "> relay CRelay C is DROPPED\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ArgsOf("Remark"), Strings{" Trains enter ; slowly"});
}

// Lines that once arrived in 127-byte pieces, or lost words, or ended at a NUL.
TEST_F(Lines, WholeLines) {
  // The semicolon and 126 letters fill exactly 127 bytes, so a reader working in pieces of that
  // size would start the next one at "relay" and run it as a command. Only relay Z may be asked
  // for.
  std::string comment = ";" + std::string(126, 'c') + "relay ABCDEFGHIJKLMNOPQ";
  std::string verify = "verify";
  // Twelve terms, A to L, to show that a long word list reaches the application whole and in
  // order.
  for (char c = 'A'; c < 'A' + 12; c++) verify += std::string(" ") + c;
  std::string longVerify = "verify " + std::string(300, 'V');
  struct Case {
    std::string script;
    std::string out, err;
    Strings relays;
  } cases[] = {
      {comment + "\nrelay Z\n", "> " + comment + "\n> relay Z\nRelay Z is DROPPED\n", "", {"Z"}},
      {verify + "\n",
       "> " + verify + "\n",
       [] {
         // Every term reads as false, so each of the twelve gives its own failure line.
         std::string e;
         for (char c = 'A'; c < 'A' + 12; c++)
           e += std::string("Script Logic check failure: term ") + c + " FALSE.\n";
         return e;
       }(),
       {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"}},
      {longVerify + "\n",
       "> " + longVerify + "\n",
       "Script Logic check failure: term " + std::string(300, 'V') + " FALSE.\n",
       {std::string(300, 'V')}},
      {"relay " + std::string(5000, 'L') + "\nrelay B\n",
       "> relay " + std::string(5000, 'L') + "\nRelay " + std::string(5000, 'L') +
           " is DROPPED\n> relay B\nRelay B is DROPPED\n",
       "",
       {std::string(5000, 'L'), "B"}},
      {"relay A\n;" + std::string(kMaxLineLength, 'x') + " quit\nrelay B\n",
       "> relay A\nRelay A is DROPPED\n> relay B\nRelay B is DROPPED\n",
       "Line skipped: longer than 16384 bytes\n",
       {"A", "B"}},
      {std::string("\0quit\nrelay B\n", 14),
       "> relay B\nRelay B is DROPPED\n",
       "Line skipped: it holds a NUL byte\n",
       {"B"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script.substr(0, 40));
    // ArgsOf searches the whole record, so calls left from the previous case would be counted
    // again.
    appObject.invokes.clear();
    Output o = RunFile(home.Write("s.txt", c.script));
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(ArgsOf("RelayState"), c.relays);
    // The overlong line ends in " quit" and the line with the NUL holds "quit" behind it. Both
    // must be skipped as a whole, without an echo and without running that tail.
    EXPECT_TRUE(ArgsOf("QUIT").empty());
  }
}

TEST_F(Lines, FileOfAFolderIsRefusedAtTheOpen) {
  // On Linux fopen with "r" succeeds on a folder and only reading it fails, so the open error
  // expected here can't come from fopen alone.
  Output o = RunFile(home.path());
  EXPECT_EQ(o.err, "Can't open file " + home.path() + ": " + strerror(EISDIR) + "\n\n");
  EXPECT_EQ(o.out, "");
}

TEST_F(Lines, CtrlZEndsTheScript) {
  // The Ctrl-Z stands at the start of a line, so no empty line is echoed for it, and neither relay
  // behind it runs.
  Output o = RunFile(home.Write("s.txt", "relay A\n\x1Arelay B\nrelay C\n"));
  EXPECT_EQ(ArgsOf("RelayState"), Strings{"A"});
  EXPECT_EQ(o.out, "> relay A\nRelay A is DROPPED\n");
}

TEST_F(Lines, MissingFile) {
  std::string missing = home.path() + "/none.txt";
  Output o = RunFile(home.Write("s.txt", "file " + missing + "\nrelay AFTER\n"));
  EXPECT_EQ(o.err, "Can't open file " + missing + ": " + strerror(ENOENT) + "\n\n");
  // A file that can't be opened doesn't end the script that named it.
  EXPECT_EQ(ArgsOf("RelayState"), Strings{"AFTER"});
  Capture capture;
  // A null path is reported like a missing file, under the name "(null)"; the FILE verb without an
  // argument must give the same message.
  RunScriptFile(app, nullptr);
  EXPECT_EQ(capture.Finish().err,
            std::string("Can't open file (null): ") + strerror(ENOENT) + "\n\n");
  Output viaVerb = Run({"file"});
  EXPECT_EQ(viaVerb.err, std::string("Can't open file (null): ") + strerror(ENOENT) + "\n\n");
}

TEST_F(Lines, FileInFileEndsOnlyTheInnerLoop) {
  // Both leave and quit end just the loop that read them. quit also calls QUIT on the application,
  // yet the outer script still goes on to relay OUTER.
  struct Case {
    const char *innerEnd;
    Strings relays;
    size_t quits;
  } cases[] = {
      {"leave\n", {"INNER", "OUTER"}, 0},
      {"quit\n", {"INNER", "OUTER"}, 1},
      {"", {"INNER", "OUTER"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.innerEnd);
    appObject.invokes.clear();
    // NEVER follows only where a command ends the inner file early; in the last case the file
    // simply runs out.
    std::string inner = home.Write("inner.txt", std::string("relay INNER\n") + c.innerEnd +
                                                    (c.innerEnd[0] ? "relay NEVER\n" : ""));
    std::string outer =
        home.Write("outer.txt", "file " + inner + "\nrelay OUTER\nleave\nrelay NO\n");
    RunFile(outer);
    EXPECT_EQ(ArgsOf("RelayState"), c.relays);
    EXPECT_EQ(ArgsOf("QUIT").size(), c.quits);
  }
}

TEST_F(Lines, ShellInFile) {
  // The shell prompts before each read and echoes nothing. One relay line therefore leaves two
  // prompts, whether leave, quit or the end of input stops the loop, and empty input leaves one.
  struct Case {
    const char *input;
    Strings relays;
    size_t quits;
    const char *shellOut;
  } cases[] = {
      {"relay S1\nleave\nrelay NEVER\n", {"S1", "OUTER"}, 0, "QELCO> Relay S1 is DROPPED\nQELCO> "},
      {"relay S1\nquit\nrelay NEVER\n", {"S1", "OUTER"}, 1, "QELCO> Relay S1 is DROPPED\nQELCO> "},
      {"relay S1\n", {"S1", "OUTER"}, 0, "QELCO> Relay S1 is DROPPED\nQELCO> "},
      {"", {"OUTER"}, 0, "QELCO> "},
  };
  std::string outer = home.Write("outer.txt", "shell\nrelay OUTER\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    appObject.invokes.clear();
    FILE *input = fopen(home.Write("stdin.txt", c.input).c_str(), "r");
    ASSERT_NE(input, nullptr);
    // Assigning to stdin depends on the C library making it a modifiable variable, as glibc does.
    FILE *savedStdin = stdin;
    stdin = input;
    Output o = RunFile(outer);
    // Restored before the close, so stdin doesn't point at a closed stream.
    stdin = savedStdin;
    fclose(input);
    EXPECT_EQ(ArgsOf("RelayState"), c.relays);
    EXPECT_EQ(ArgsOf("QUIT").size(), c.quits);
    // Nothing is printed when the shell ends, so the next echo of the outer script joins the last
    // prompt: "QELCO> > relay OUTER".
    EXPECT_EQ(o.out, std::string("> shell\n"
                                 "Enter commands, \"leave\" to exit loop, or \"quit\" to quit "
                                 "QELMA and exit\n\n") +
                         c.shellOut + "> relay OUTER\nRelay OUTER is DROPPED\n");
  }
}

// SHELL and FILE loops share one depth: a shell that reads "shell" lines stops at the
// limit like a script that runs itself.
TEST_F(Lines, ShellNestingStopsAtTheDepthLimit) {
  std::string lines;
  for (int i = 0; i < 30; i++) lines += "shell\n";
  FILE *input = fopen(home.Write("stdin.txt", lines + "relay END\n").c_str(), "r");
  ASSERT_NE(input, nullptr);
  FILE *savedStdin = stdin;
  stdin = input;
  Output o = RunFile(home.Write("outer.txt", "shell\nrelay OUTER\n"));
  stdin = savedStdin;
  fclose(input);
  std::string refused = "SHELL nesting too deep (16 levels): standard input\n";
  std::string expected;
  // outer.txt is level 1 and its shell level 2. The first 14 input lines open levels 3 to 16, and
  // the remaining 30 - 14 = 16 are refused one by one at the deepest shell.
  for (int i = 0; i < 30 - 14; i++) expected += refused;
  EXPECT_EQ(o.err, expected);
  // All the shells read one stream: the innermost runs END, the end of input then closes them one
  // after another, and outer.txt carries on.
  EXPECT_EQ(ArgsOf("RelayState"), (Strings{"END", "OUTER"}));

  // Mixed nesting: outer.txt is level 1, the shell level 2 and self.txt levels 3 to 16. Only the
  // file line read at level 16 is refused, hence a single message.
  std::string self = home.path() + "/self.txt";
  home.Write("self.txt", "file " + self + "\n");
  input = fopen(home.Write("stdin.txt", "file " + self + "\n").c_str(), "r");
  stdin = input;
  o = RunFile(home.Write("outer.txt", "shell\n"));
  stdin = savedStdin;
  fclose(input);
  EXPECT_EQ(o.err, "FILE nesting too deep (16 levels): " + self + "\n");
}

TEST_F(Lines, SelfRecursionStopsAtTheDepthLimit) {
  std::string self = home.path() + "/self.txt";
  home.Write("self.txt", "relay R\nfile " + self + "\nrelay BACK\n");
  Output o = RunFile(self);
  EXPECT_EQ(o.err, "FILE nesting too deep (16 levels): " + self + "\n");
  Strings relays = ArgsOf("RelayState");
  // Each of the 16 levels relays R on the way in and BACK once its inner file returns, 32 in all.
  // The refused line doesn't end its script, so the deepest level relays BACK too.
  ASSERT_EQ(relays.size(), 32u);
  EXPECT_EQ(Strings(relays.begin(), relays.begin() + 16), Strings(16, "R"));
  EXPECT_EQ(Strings(relays.begin() + 16, relays.end()), Strings(16, "BACK"));
  // The depth is counted again from the start afterwards.
  appObject.invokes.clear();
  RunFile(self);
  EXPECT_EQ(ArgsOf("RelayState").size(), 32u);
}

}  // namespace
