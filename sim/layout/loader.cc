#include "sim/layout/loader.h"

#include "platform/portable/ascii.h"
#include "platform/portable/numbers.h"
#include "sim/host/host.h"
#include "sim/model/decimal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace sim {

namespace {

const int kMaxNumber = 999999999;
const double kMaxPlace = 1000000;
// A section is at least a metre long, so a train of 50 m covers at most 51 of them and a
// clock step cannot make it cross an endless number of sections.
const double kMinLength = 1;
const double kMaxLength = 1000000;
const double kMaxOperatingTime = 600;
const double kMaxRelease = 3600;

// A token as it may be quoted in a message: printable, and not too long.
std::string Quote(const std::string &t) {
  std::string out;
  for (unsigned char c : t) {
    if (out.size() >= 40) {
      out += "...";
      break;
    }
    if (c >= 0x20 && c < 0x7f) {
      out += (char)c;
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return "'" + out + "'";
}

// A number as written, for a range error: the token without its quotes.
std::string Shown(const std::string &t) {
  std::string q = Quote(t);
  return q.substr(1, q.size() - 2);
}

// Whether a token is written as a number: an optional sign, then digits, a point and an
// exponent (whether it also parses is checked apart).
bool Numeric(const std::string &w, bool fraction) {
  size_t i = (!w.empty() && (w[0] == '-' || w[0] == '+')) ? 1 : 0;
  if (i >= w.size() || !(isdigit((unsigned char)w[i]) || (fraction && w[i] == '.'))) return false;
  for (; i < w.size(); i++) {
    char c = w[i];
    bool ok = isdigit((unsigned char)c) ||
              (fraction && (c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Reads a layout line by line into an interlocking, through the model's building operations.
// It checks each line first, so that a refusal is worded with the line's own numbers.
class LayoutParser {
 public:
  LayoutParser(const std::string &file, std::string *err) : file_(file), err_(err) {}

  bool Parse(const std::string &text, Interlocking *il);

 private:
  bool Fail(const std::string &what) {
    *err_ = file_ + ":" + std::to_string(line_) + ": " + what;
    return false;
  }
  // The model refuses only what the checks before it refused already; should it refuse
  // anyway, the load fails with a line rather than with a half-built layout.
  bool Built(bool ok) { return ok || Fail("the layout cannot be built as this line asks"); }
  bool More() const { return pos_ < words_.size(); }
  bool Word(const char *what, std::string *w) {
    if (!More()) return Fail(std::string("expected ") + what + ", found the end of the line");
    *w = words_[pos_++];
    return true;
  }
  bool Keyword(const char *kw) {
    std::string w;
    if (!Word((std::string("'") + kw + "'").c_str(), &w)) return false;
    if (!AsciiEqualNoCase(w, kw))
      return Fail(std::string("expected '") + kw + "', found " + Quote(w));
    return true;
  }
  // what: "a track number" and the like; a number out of range names the range.
  bool Number(const char *what, int *n) {
    std::string w;
    if (!Word(what, &w)) return false;
    if (!Numeric(w, false)) return Fail(std::string("expected ") + what + ", found " + Quote(w));
    // No sign and at most nine digits: a longer word is out of range, leading zeros or not.
    bool digits = w[0] != '-' && w[0] != '+' && w.size() <= 9;
    int v = 0;
    if (!digits || !ReadInteger(w, 1, kMaxNumber, &v)) {
      std::string noun = what + std::string(what).find(' ') + 1;
      return Fail(noun + " must be from 1 to " + std::to_string(kMaxNumber) + ", found " +
                  Shown(w));
    }
    *n = v;
    return true;
  }
  bool Length(double *len) {
    std::string w;
    if (!Word("a length in metres", &w)) return false;
    char *end = nullptr;
    double v = 0;
    bool finite = Numeric(w, true) && ReadDecimal(w.c_str(), &v, &end);
    if (!end || *end) return Fail("expected a length in metres, found " + Quote(w));
    if (!finite || !(v >= kMinLength && v <= kMaxLength))
      return Fail("section length must be from " + std::to_string((int)kMinLength) + " to " +
                  std::to_string((int)kMaxLength) + " m, found " + Shown(w));
    *len = v;
    return true;
  }
  // A time in seconds from 0 to max, with a fraction if need be.
  bool Seconds(const char *noun, double max, double *v) {
    std::string w;
    if (!Word("a time in seconds", &w)) return false;
    char *end = nullptr;
    double x = 0;
    bool finite = Numeric(w, true) && ReadDecimal(w.c_str(), &x, &end);
    if (!end || *end) return Fail("expected a time in seconds, found " + Quote(w));
    if (!finite || !(x >= 0 && x <= max))
      return Fail(std::string(noun) + " must be from 0 to " + std::to_string((int)max) +
                  " s, found " + Shown(w));
    *v = x;
    return true;
  }
  bool End(Dir *d) {
    std::string w;
    if (!Word("'up' or 'down'", &w)) return false;
    if (AsciiEqualNoCase(w, "up"))
      *d = kUp;
    else if (AsciiEqualNoCase(w, "down"))
      *d = kDown;
    else
      return Fail("expected 'up' or 'down', found " + Quote(w));
    return true;
  }
  bool Section(const char *what, int *idx) {
    int n;
    if (!Number(what, &n)) return false;
    *idx = il_->FindSection(n);
    if (*idx == kNone) return Fail("no track " + std::to_string(n) + " declared before here");
    return true;
  }
  bool EndOfLine() {
    if (More()) return Fail("unexpected " + Quote(words_[pos_]) + " at the end of the line");
    return true;
  }
  std::string TrackName(int s) const {
    return "track " + std::to_string(il_->sections()[s].number);
  }
  std::string EndName(int s, Dir d) const {
    return std::string("the ") + (d == kUp ? "up" : "down") + " end of " + TrackName(s);
  }
  // Whether the `d` end of section s may lead to section to (a plain joint or a switch leg).
  bool CanJoin(int s, Dir d, int to);

  bool DoSection();
  bool DoLink();
  bool DoSwitch();
  bool DoSignal();
  bool DoExit();
  bool DoRoute();
  bool DoPlace();
  bool DoApproach();
  bool DoOverlap();
  bool DoCrossing();
  // Parts of route and overlap lines. Tracks up to a stop word (or the end), each once:
  // sectionMark_ then holds each one's place.
  bool ReadTracks(const std::string &name, const char *stop1, const char *stop2,
                  std::vector<int> *sections);
  // A switch position such as 3N: the switch's index and the position.
  bool Position(const std::string &w, int *sw, bool *reverse);
  // Positions up to the stop word, each switch once: switchMark_ holds each one's position.
  bool ReadPositions(const std::string &name, const char *stop, std::vector<int> *given);
  // Walks the sections in order from the `d` end of section from: each step must be a joint,
  // and every switch it passes given in the position that makes it. *last: the last section.
  bool WalkPath(const std::string &name, int from, Dir d, const std::vector<int> &sections,
                int *last);
  // Each switch given must have been passed on the walk.
  bool AllPassed(const std::string &name, const std::vector<int> &given);
  // What routes and the overlaps beyond their exits share, checked once both are read.
  bool RouteFitsOverlap(int r);
  // Two tracks joined end to end cannot also cross.
  bool CrossingApart(int a, int b);
  bool Coordinate(double *v);
  // Whether every section of signal sig's approach leads to the signal; see DoApproach.
  bool ApproachLeadsToSignal(int sig);

  std::string file_;
  std::string *err_;
  Interlocking *il_ = nullptr;
  size_t line_ = 0;
  std::vector<std::string> words_;
  size_t pos_ = 0;
  // Per-route marks on sections and switches; see DoRoute.
  struct Mark {
    int serial = 0;
    int value = 0;
  };
  int serial_ = 0;
  std::vector<Mark> sectionMark_, switchMark_;
  std::unordered_set<uint64_t> routeNames_;  // signal and exit of each route read
  // The approach lines read, as (signal index, line), checked once every joint is known.
  std::vector<std::pair<int, size_t>> approachLines_;
  std::vector<size_t> routeLines_, overlapLines_;  // by route and overlap index
  std::vector<std::pair<int, int>> crossings_;     // as read, with their lines
  std::vector<size_t> crossingLines_;
};

bool LayoutParser::CanJoin(int s, Dir d, int to) {
  const SectionEnd &e = il_->sections()[s].ends[d];
  if (e.sw != kNone) {
    const Switch &w = il_->switches()[e.sw];
    if (w.normalLeg == to || w.reverseLeg == to) return true;
    return Fail(EndName(s, d) + " is divided by switch " + std::to_string(w.number) +
                ", which does not lead to " + TrackName(to));
  }
  if (e.next != kNone && e.next != to)
    return Fail(EndName(s, d) + " is already joined to " + TrackName(e.next));
  return true;
}

bool LayoutParser::DoSection() {
  int n = 0;
  double len = 0;
  if (!Number("a track number", &n) || !Length(&len) || !EndOfLine()) return false;
  if (il_->FindSection(n) != kNone) return Fail("track " + std::to_string(n) + " declared twice");
  return Built(il_->AddSection(n, len) != kNone);
}

bool LayoutParser::DoLink() {
  int a = 0, b = 0;
  if (!Section("a track number", &a) || !Section("a track number", &b) || !EndOfLine())
    return false;
  if (a == b) return Fail("a track cannot be linked to itself");
  return CanJoin(a, kUp, b) && CanJoin(b, kDown, a) && Built(il_->Link(a, b));
}

bool LayoutParser::DoSwitch() {
  int n = 0, s = 0, normal = 0, reverse = 0;
  Dir d = kUp;
  if (!Number("a switch number", &n)) return false;
  if (n % 2 == 0) return Fail("switch numbers are odd, found " + std::to_string(n));
  if (il_->FindSwitch(n) != kNone) return Fail("switch " + std::to_string(n) + " declared twice");
  if (!Keyword("at") || !Section("a track number", &s) || !End(&d) || !Keyword("normal") ||
      !Section("a track number", &normal) || !Keyword("reverse") ||
      !Section("a track number", &reverse))
    return false;
  double time = 0;
  if (More() && (!Keyword("time") || !Seconds("switch operating time", kMaxOperatingTime, &time)))
    return false;
  if (!EndOfLine()) return false;
  if (normal == reverse || normal == s || reverse == s)
    return Fail("switch " + std::to_string(n) + " needs two legs to two other tracks");
  const SectionEnd &e = il_->sections()[s].ends[d];
  if (e.sw != kNone)
    return Fail(EndName(s, d) + " already has switch " +
                std::to_string(il_->switches()[e.sw].number));
  if (e.next != kNone && e.next != normal && e.next != reverse)
    return Fail(EndName(s, d) + " is already joined to " + TrackName(e.next));
  return CanJoin(normal, Opposite(d), s) && CanJoin(reverse, Opposite(d), s) &&
         Built(il_->AddSwitch(n, s, d, normal, reverse, time) != kNone);
}

bool LayoutParser::DoSignal() {
  int n = 0, s = 0;
  Dir d = kUp;
  if (!Number("a signal number", &n)) return false;
  if (il_->FindSignal(n) != kNone) return Fail("signal " + std::to_string(n) + " declared twice");
  if (!Keyword("at") || !Section("a track number", &s) || !End(&d) || !EndOfLine()) return false;
  const SectionEnd &e = il_->sections()[s].ends[d];
  if (e.signal != kNone)
    return Fail(EndName(s, d) + " already has signal " +
                std::to_string(il_->signals()[e.signal].number));
  return Built(il_->AddSignal(n, s, d) != kNone);
}

bool LayoutParser::DoExit() {
  int n = 0, s = 0;
  Dir d = kUp;
  if (!Number("an exit light number", &n)) return false;
  if (n % 2) return Fail("exit light numbers are even, found " + std::to_string(n));
  if (il_->FindExit(n) != kNone) return Fail("exit light " + std::to_string(n) + " declared twice");
  if (!Keyword("at") || !Section("a track number", &s) || !End(&d)) return false;
  double release = -1;
  if (More() && (!Keyword("release") || !Seconds("exit release", kMaxRelease, &release)))
    return false;
  if (!EndOfLine()) return false;
  const SectionEnd &e = il_->sections()[s].ends[d];
  if (e.exit != kNone)
    return Fail(EndName(s, d) + " already has exit light " +
                std::to_string(il_->exits()[e.exit].number));
  int x = il_->AddExit(n, s, d);
  return Built(x != kNone && (release < 0 || il_->SetExitRelease(x, release)));
}

bool LayoutParser::DoRoute() {
  int g = 0, x = 0;
  if (!Number("a signal number", &g)) return false;
  int sig = il_->FindSignal(g);
  if (sig == kNone) return Fail("no signal " + std::to_string(g) + " declared before here");
  if (!Number("an exit light number", &x)) return false;
  int ex = il_->FindExit(x);
  if (ex == kNone) return Fail("no exit light " + std::to_string(x) + " declared before here");
  std::string name = "route " + std::to_string(g) + "-" + std::to_string(x);
  if (!routeNames_.insert(((uint64_t)(uint32_t)sig << 32) | (uint32_t)ex).second)
    return Fail(name + " declared twice");
  if (!Keyword("via")) return false;
  std::vector<int> sections;
  if (!ReadTracks(name, "switches", "flank", &sections)) return false;
  if (sections.empty()) return Fail(name + " needs at least one track after 'via'");
  std::vector<int> given;  // switch indices in the order given
  if (More() && AsciiEqualNoCase(words_[pos_], "switches")) {
    pos_++;
    if (!ReadPositions(name, "flank", &given)) return false;
  }
  // Flank points: switches off the path, in the position that keeps movements off it.
  std::vector<SwitchNeed> flank;
  if (More()) {
    pos_++;  // "flank"
    if (!More()) return Fail("expected a switch position such as 3N, found the end of the line");
    std::unordered_set<int> seen;
    while (More()) {
      SwitchNeed n;
      if (!Position(words_[pos_++], &n.sw, &n.reverse)) return false;
      std::string number = std::to_string(il_->switches()[n.sw].number);
      if (!seen.insert(n.sw).second) return Fail(name + " gives flank switch " + number + " twice");
      flank.push_back(n);
    }
  }
  int last = 0;
  if (!WalkPath(name, il_->signals()[sig].section, il_->signals()[sig].dir, sections, &last))
    return false;
  const ExitLight &e = il_->exits()[ex];
  Dir d = il_->signals()[sig].dir;
  if (e.section != last || e.dir != d)
    return Fail(name + " ends at " + EndName(last, d) + " but exit light " + std::to_string(x) +
                " is not there");
  if (!AllPassed(name, given)) return false;
  for (const SwitchNeed &n : flank)
    if (switchMark_[n.sw].serial == serial_)
      return Fail(name + " gives switch " + std::to_string(il_->switches()[n.sw].number) +
                  " on its path as a flank switch");
  std::vector<SwitchNeed> needs;
  for (int sw : given) {
    SwitchNeed n;
    n.sw = sw;
    n.reverse = (switchMark_[sw].value & 1) != 0;
    // Freed with the section that holds its points; a switch in the signal's own section
    // with the first route section.
    const Mark &at = sectionMark_[il_->switches()[sw].section];
    n.releaseAt = at.serial == serial_ ? at.value : 0;
    needs.push_back(n);
  }
  int r = il_->AddRoute(sig, ex, std::move(sections), std::move(needs));
  if (!Built(r != kNone && (flank.empty() || il_->SetFlank(r, std::move(flank))))) return false;
  routeLines_.push_back(line_);
  return true;
}

bool LayoutParser::ReadTracks(const std::string &name, const char *stop1, const char *stop2,
                              std::vector<int> *sections) {
  // Marks by serial, so that each check is one look-up and the whole load stays linear in
  // the file: where each section stands in this route, what each switch is given.
  serial_++;
  sectionMark_.resize(il_->sections().size());
  switchMark_.resize(il_->switches().size());
  while (More() && !AsciiEqualNoCase(words_[pos_], stop1) &&
         !AsciiEqualNoCase(words_[pos_], stop2)) {
    int s;
    if (!Section("a track number", &s)) return false;
    if (sectionMark_[s].serial == serial_) return Fail(name + " passes " + TrackName(s) + " twice");
    sectionMark_[s] = {serial_, (int)sections->size()};
    sections->push_back(s);
  }
  return true;
}

bool LayoutParser::Position(const std::string &w, int *sw, bool *reverse) {
  char pos = w.empty() ? 0 : (char)toupper((unsigned char)w.back());
  std::string digits = w.substr(0, w.empty() ? 0 : w.size() - 1);
  int number = 0;
  bool ok = (pos == 'N' || pos == 'R') && digits.size() <= 9 &&
            digits.find_first_not_of("0123456789") == std::string::npos &&
            ReadInteger(digits, 0, kMaxNumber, &number);
  if (!ok) return Fail("expected a switch position such as 3N, found " + Quote(w));
  *sw = il_->FindSwitch(number);
  if (*sw == kNone) return Fail("no switch " + digits + " declared before here");
  *reverse = pos == 'R';
  return true;
}

bool LayoutParser::ReadPositions(const std::string &name, const char *stop,
                                 std::vector<int> *given) {
  if (!More()) return Fail("expected a switch position such as 3N, found the end of the line");
  if (AsciiEqualNoCase(words_[pos_], stop))
    return Fail("expected a switch position such as 3N, found " + Quote(words_[pos_]));
  while (More() && !AsciiEqualNoCase(words_[pos_], stop)) {
    int sw = 0;
    bool reverse = false;
    if (!Position(words_[pos_++], &sw, &reverse)) return false;
    if (switchMark_[sw].serial == serial_)
      return Fail(name + " gives switch " + std::to_string(il_->switches()[sw].number) + " twice");
    switchMark_[sw] = {serial_, reverse ? 1 : 0};
    given->push_back(sw);
  }
  return true;
}

// From the start section into each section in turn. Every switch that a step passes must be
// given, in the position that makes the step. A used mark is 2 or 3.
bool LayoutParser::WalkPath(const std::string &name, int from, Dir d,
                            const std::vector<int> &sections, int *last) {
  auto need = [&](int swIdx, int to, int at) -> bool {
    const Switch &w = il_->switches()[swIdx];
    bool rev = w.reverseLeg == to || w.reverseLeg == at;
    Mark &m = switchMark_[swIdx];
    if (m.serial != serial_)
      return Fail(name + " passes switch " + std::to_string(w.number) +
                  " but does not give its position");
    if ((m.value & 1) != (rev ? 1 : 0))
      return Fail(name + " needs switch " + std::to_string(w.number) + (rev ? "R" : "N") +
                  " to reach " + TrackName(to));
    m.value |= 2;
    return true;
  };
  for (int to : sections) {
    const SectionEnd &out = il_->sections()[from].ends[d];
    const SectionEnd &in = il_->sections()[to].ends[Opposite(d)];
    bool joined = out.sw != kNone ? (il_->switches()[out.sw].normalLeg == to ||
                                     il_->switches()[out.sw].reverseLeg == to)
                                  : out.next == to;
    if (!joined) return Fail(name + ": " + EndName(from, d) + " does not lead to " + TrackName(to));
    if (out.sw != kNone && !need(out.sw, to, kNone)) return false;
    if (in.sw != kNone && !need(in.sw, to, from)) return false;
    from = to;
  }
  *last = from;
  return true;
}

bool LayoutParser::AllPassed(const std::string &name, const std::vector<int> &given) {
  for (int sw : given)
    if (!(switchMark_[sw].value & 2))
      return Fail(name + " gives switch " + std::to_string(il_->switches()[sw].number) +
                  " that it does not pass");
  return true;
}

// overlap X via S1 [S2 ...] [switches 7N ...] [release T]: the sections beyond exit light X
// that every route ending there locks, walked as a route is from the exit's end.
bool LayoutParser::DoOverlap() {
  int x = 0;
  if (!Number("an exit light number", &x)) return false;
  int ex = il_->FindExit(x);
  if (ex == kNone) return Fail("no exit light " + std::to_string(x) + " declared before here");
  std::string name = "overlap of exit light " + std::to_string(x);
  if (il_->exits()[ex].overlap != kNone) return Fail(name + " declared twice");
  if (!Keyword("via")) return false;
  std::vector<int> sections;
  if (!ReadTracks(name, "switches", "release", &sections)) return false;
  if (sections.empty()) return Fail(name + " needs at least one track after 'via'");
  std::vector<int> given;
  if (More() && AsciiEqualNoCase(words_[pos_], "switches")) {
    pos_++;
    if (!ReadPositions(name, "release", &given)) return false;
  }
  double release = kDefaultOverlapRelease;
  if (More() && (!Keyword("release") || !Seconds("overlap release", kMaxRelease, &release)))
    return false;
  if (!EndOfLine()) return false;
  const ExitLight &e = il_->exits()[ex];
  // The overlap lies beyond the exit, so it cannot come back to the exit's own section.
  if (sectionMark_[e.section].serial == serial_)
    return Fail(name + " passes " + TrackName(e.section) + ", where the exit light stands");
  int last = 0;
  if (!WalkPath(name, e.section, e.dir, sections, &last)) return false;
  // The points of a switch dividing the far end of the last section lie in the overlap: a
  // train running into it runs over them, so they may be given though no step passes them.
  int farSwitch = il_->sections()[last].ends[e.dir].sw;
  if (farSwitch != kNone && switchMark_[farSwitch].serial == serial_)
    switchMark_[farSwitch].value |= 2;
  if (!AllPassed(name, given)) return false;
  std::vector<SwitchNeed> needs;
  for (int sw : given) {
    SwitchNeed n;
    n.sw = sw;
    n.reverse = (switchMark_[sw].value & 1) != 0;
    needs.push_back(n);
  }
  if (!Built(il_->AddOverlap(ex, std::move(sections), std::move(needs), release) != kNone))
    return false;
  overlapLines_.push_back(line_);
  return true;
}

// crossing A B: tracks A and B cross on a diamond, one place that one movement uses at once.
bool LayoutParser::DoCrossing() {
  int a = 0, b = 0;
  if (!Section("a track number", &a) || !Section("a track number", &b) || !EndOfLine())
    return false;
  if (a == b) return Fail("a track cannot cross itself");
  for (int s : {a, b}) {
    int c = il_->sections()[s].crossing;
    if (c != kNone) return Fail(TrackName(s) + " already crosses " + TrackName(c));
  }
  if (!Built(il_->AddCrossing(a, b))) return false;
  crossings_.push_back({a, b});
  crossingLines_.push_back(line_);
  return true;
}

bool LayoutParser::CrossingApart(int a, int b) {
  for (Dir d : {kDown, kUp}) {
    const SectionEnd &e = il_->sections()[a].ends[d];
    bool joined = e.next == b || (e.sw != kNone && (il_->switches()[e.sw].normalLeg == b ||
                                                    il_->switches()[e.sw].reverseLeg == b));
    if (joined)
      return Fail(TrackName(a) + " and " + TrackName(b) + " are joined, so they cannot cross");
  }
  return true;
}

// A route and the overlap beyond its exit are locked together, so they share no section and
// no switch, and no flank point of the route is a switch of its overlap.
bool LayoutParser::RouteFitsOverlap(int r) {
  const Route &rt = il_->routes()[r];
  const ExitLight &e = il_->exits()[rt.exit];
  const Overlap &ov = il_->overlaps()[e.overlap];
  line_ = std::max(routeLines_[r], overlapLines_[e.overlap]);
  std::string name =
      "route " + std::to_string(il_->signals()[rt.signal].number) + "-" + std::to_string(e.number);
  std::string of = " of the overlap of exit light " + std::to_string(e.number);
  serial_++;
  for (int s : rt.sections) sectionMark_[s] = {serial_, 0};
  for (const SwitchNeed &n : rt.switches) switchMark_[n.sw] = {serial_, 0};
  for (const SwitchNeed &n : rt.flank) switchMark_[n.sw] = {serial_, 1};
  for (int s : ov.sections)
    if (sectionMark_[s].serial == serial_) return Fail(name + " passes " + TrackName(s) + of);
  for (const SwitchNeed &n : ov.switches) {
    const Mark &m = switchMark_[n.sw];
    if (m.serial != serial_) continue;
    std::string sw = "switch " + std::to_string(il_->switches()[n.sw].number);
    return Fail(name + (m.value ? " has " + sw + of + " as a flank switch" : " passes " + sw + of));
  }
  return true;
}

// approach G [via S1 S2 ...] [release SECONDS]: signal G is approach locked. Its approach is
// its own section and the sections named; the time release is in simulated seconds.
bool LayoutParser::DoApproach() {
  int g = 0;
  if (!Number("a signal number", &g)) return false;
  int sig = il_->FindSignal(g);
  if (sig == kNone) return Fail("no signal " + std::to_string(g) + " declared before here");
  const Signal &signal = il_->signals()[sig];
  std::string name = "signal " + std::to_string(g);
  if (signal.approachLocking) return Fail("approach of " + name + " declared twice");
  std::vector<int> approach = {signal.section};
  if (More() && AsciiEqualNoCase(words_[pos_], "via")) {
    pos_++;
    if (!More() || AsciiEqualNoCase(words_[pos_], "release"))
      return Fail("approach of " + name + " needs at least one track after 'via'");
    serial_++;
    sectionMark_.resize(il_->sections().size());
    sectionMark_[signal.section] = {serial_, 0};
    while (More() && !AsciiEqualNoCase(words_[pos_], "release")) {
      int s;
      if (!Section("a track number", &s)) return false;
      if (sectionMark_[s].serial == serial_)
        return Fail("approach of " + name + " names " + TrackName(s) + " twice");
      sectionMark_[s] = {serial_, 0};
      approach.push_back(s);
    }
  }
  double release = kDefaultApproachRelease;
  if (More() && (!Keyword("release") || !Seconds("time release", kMaxRelease, &release)))
    return false;
  if (!EndOfLine()) return false;
  if (!Built(il_->SetApproach(sig, std::move(approach), release))) return false;
  approachLines_.push_back({sig, line_});
  return true;
}

// An approach section must be one a train heading for the signal can stand on: one from which
// the signal's section is reached running in the signal's direction (through either leg of
// any switch). One beyond the signal, or running away from it, would hold a cancelled route
// for a train that can never pass the signal. The walk goes back from the signal's section
// against its direction and stops once it has met every section named, so it costs what lies
// between them and the signal.
bool LayoutParser::ApproachLeadsToSignal(int sig) {
  const Signal &g = il_->signals()[sig];
  Dir back = Opposite(g.dir);
  serial_++;
  sectionMark_.resize(il_->sections().size());
  // value 1: named and not yet met; 2: met.
  for (size_t k = 1; k < g.approach.size(); k++) sectionMark_[g.approach[k]] = {serial_, 1};
  size_t missing = g.approach.size() - 1;
  std::vector<int> queue = {g.section};
  sectionMark_[g.section] = {serial_, 2};
  auto meet = [&](int s) {
    Mark &m = sectionMark_[s];
    if (m.serial == serial_ && m.value == 2) return;
    if (m.serial == serial_ && m.value == 1) missing--;
    m = {serial_, 2};
    queue.push_back(s);
  };
  for (size_t at = 0; at < queue.size() && missing > 0; at++) {
    const SectionEnd &e = il_->sections()[queue[at]].ends[back];
    if (e.sw != kNone) {
      meet(il_->switches()[e.sw].normalLeg);
      meet(il_->switches()[e.sw].reverseLeg);
    } else if (e.next != kNone) {
      meet(e.next);
    }
  }
  for (size_t k = 1; k < g.approach.size(); k++)
    if (sectionMark_[g.approach[k]].value != 2)
      return Fail("approach of signal " + std::to_string(g.number) + ": " +
                  TrackName(g.approach[k]) + " does not lead " + (g.dir == kUp ? "up" : "down") +
                  " to the signal");
  return true;
}

bool LayoutParser::Coordinate(double *v) {
  std::string w;
  if (!Word("a grid position", &w)) return false;
  bool ok = !w.empty() && w.size() <= 40;
  for (char c : w) ok = ok && ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+');
  char *end = nullptr;
  double x = 0;
  ok = ok && ReadDecimal(w.c_str(), &x, &end);
  if (!ok || !end || *end || x < -kMaxPlace || x > kMaxPlace)
    return Fail("expected a grid position from -" + std::to_string((int)kMaxPlace) + " to " +
                std::to_string((int)kMaxPlace) + ", found " + Quote(w));
  *v = x;
  return true;
}

// place KIND N X Y: where a drawing of the layout shows an element.
bool LayoutParser::DoPlace() {
  struct Kind {
    const char *word, *name;
    int (Interlocking::*find)(int number) const;
    const Place &(*place)(const Interlocking &il, int i);
    bool (Interlocking::*set)(int i, double x, double y);
  };
  static const Kind kKinds[] = {
      {"section", "track", &Interlocking::FindSection,
       [](const Interlocking &il, int i) -> const Place & { return il.sections()[i].place; },
       &Interlocking::PlaceSection},
      {"switch", "switch", &Interlocking::FindSwitch,
       [](const Interlocking &il, int i) -> const Place & { return il.switches()[i].place; },
       &Interlocking::PlaceSwitch},
      {"signal", "signal", &Interlocking::FindSignal,
       [](const Interlocking &il, int i) -> const Place & { return il.signals()[i].place; },
       &Interlocking::PlaceSignal},
      {"exit", "exit light", &Interlocking::FindExit,
       [](const Interlocking &il, int i) -> const Place & { return il.exits()[i].place; },
       &Interlocking::PlaceExit},
  };
  std::string word;
  if (!Word("section, switch, signal or exit", &word)) return false;
  const Kind *kind = nullptr;
  for (const Kind &k : kKinds)
    if (AsciiEqualNoCase(word, k.word)) kind = &k;
  if (!kind) return Fail("expected section, switch, signal or exit, found " + Quote(word));
  int n = 0;
  double x = 0, y = 0;
  if (!Number("an element number", &n)) return false;
  std::string name = std::string(kind->name) + " " + std::to_string(n);
  int i = (il_->*kind->find)(n);
  if (i == kNone) return Fail("no " + name + " declared before here");
  if (!Coordinate(&x) || !Coordinate(&y) || !EndOfLine()) return false;
  if (kind->place(*il_, i).set) return Fail(name + " placed twice");
  return Built((il_->*kind->set)(i, x, y));
}

bool LayoutParser::Parse(const std::string &text, Interlocking *il) {
  il_ = il;
  struct Kind {
    const char *word;
    bool (LayoutParser::*handler)();
  };
  static const Kind kKinds[] = {
      {"section", &LayoutParser::DoSection}, {"link", &LayoutParser::DoLink},
      {"switch", &LayoutParser::DoSwitch},   {"signal", &LayoutParser::DoSignal},
      {"exit", &LayoutParser::DoExit},       {"route", &LayoutParser::DoRoute},
      {"place", &LayoutParser::DoPlace},     {"approach", &LayoutParser::DoApproach},
      {"overlap", &LayoutParser::DoOverlap}, {"crossing", &LayoutParser::DoCrossing},
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line_++;
    words_.clear();
    pos_ = 0;
    size_t i = start;
    while (i < end && text[i] != '#') {
      unsigned char c = text[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        i++;
        continue;
      }
      size_t j = i;
      while (j < end && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' && text[j] != '#') j++;
      words_.push_back(text.substr(i, j - i));
      i = j;
    }
    start = end + 1;
    if (words_.empty()) continue;
    const Kind *kind = nullptr;
    for (const Kind &k : kKinds)
      if (AsciiEqualNoCase(words_[0], k.word)) kind = &k;
    if (!kind)
      return Fail(
          "expected section, link, switch, signal, exit, route, approach, overlap, crossing or "
          "place, found " +
          Quote(words_[0]));
    pos_ = 1;
    if (!(this->*kind->handler)()) return false;
  }
  if (il->sections().empty()) {
    line_ = line_ ? line_ : 1;
    return Fail("the layout declares no track");
  }
  for (const std::pair<int, size_t> &a : approachLines_) {
    line_ = a.second;
    if (!ApproachLeadsToSignal(a.first)) return false;
  }
  sectionMark_.resize(il->sections().size());
  switchMark_.resize(il->switches().size());
  for (size_t r = 0; r < il->routes().size(); r++)
    if (il->exits()[il->routes()[r].exit].overlap != kNone && !RouteFitsOverlap((int)r))
      return false;
  for (size_t k = 0; k < crossings_.size(); k++) {
    line_ = crossingLines_[k];
    if (!CrossingApart(crossings_[k].first, crossings_[k].second)) return false;
  }
  return true;
}

std::unique_ptr<Interlocking> ParseLayout(const std::string &text, const std::string &file,
                                          std::string *err) {
  auto il = std::make_unique<Interlocking>();
  LayoutParser p(file, err);
  if (!p.Parse(text, il.get())) return nullptr;
  return il;
}

bool ReadTextFile(const std::string &path, size_t limit, const std::string &kind, std::string *text,
                  std::string *err) {
  std::string why;
  switch (host::ReadWholeFile(path, limit, text, &why)) {
    case host::ReadStatus::kOk:
      return true;
    case host::ReadStatus::kSystemError:
      *err = path + ": " + why;
      break;
    case host::ReadStatus::kDirectory:
      *err = path + ": is a directory, not a " + kind;
      break;
    case host::ReadStatus::kNotRegular:
      *err = path + ": not a regular file";
      break;
    case host::ReadStatus::kTooLarge:
      *err =
          path + ": larger than the limit of " + std::to_string(limit >> 20) + " MiB for a " + kind;
      break;
  }
  return false;
}

bool ReadLayoutFile(const std::string &path, std::string *text, std::string *err) {
  return ReadTextFile(path, kMaxLayoutBytes, "layout file", text, err);
}

std::unique_ptr<Interlocking> LoadLayout(const std::string &path, std::string *err) {
  std::string text;
  if (!ReadLayoutFile(path, &text, err)) return nullptr;
  return ParseLayout(text, path, err);
}

}  // namespace sim
