#include "tools/qelco-test/record_scenario.h"

#include "sim/automation/members.h"
#include "tools/qelco-test/json_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

const int kVersion = 1;

// A whole number of the record (an element, a train): 0 for anything that is none.
int Whole(double v) {
  return std::isfinite(v) && v >= 0 && v <= 999999999 && v == std::floor(v) ? (int)v : 0;
}

// One call line of the record, as the verb table reads it.
struct CallLine {
  const JsonValue *json = nullptr;
  std::string object, member;
  int number = 0;
  bool ok = false;

  const JsonValue *Arg(size_t i) const {
    const JsonValue *args = json->Get("args");
    return args && args->type == JsonValue::kArray && i < args->items.size() ? &args->items[i]
                                                                             : nullptr;
  }
  bool Flag(size_t i) const {
    const JsonValue *v = Arg(i);
    return v &&
           ((v->type == JsonValue::kBool && v->b) || (v->type == JsonValue::kNumber && v->number));
  }
  std::string Text(size_t i) const {
    const JsonValue *v = Arg(i);
    return v && v->type == JsonValue::kString ? v->text : std::string();
  }
  double Number(size_t i) const {
    const JsonValue *v = Arg(i);
    return v && v->type == JsonValue::kNumber ? v->number : 0;
  }
  std::string Element() const { return std::to_string(number); }
};

// A number as a command word: the shortest decimal text that reads back as the same value,
// without an exponent (the number rules take plain decimals).
std::string Decimal(double v) {
  char buf[64];
  for (int places = 0; places <= 17; places++) {
    snprintf(buf, sizeof buf, "%.*f", places, v);
    if (strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// The options of a train creation, by name, as TRAIN takes them (NAME=value), and the train's
// number when the call made one, so that a replay makes the same train.
std::string TrainOptions(const CallLine &c, bool positional, int made) {
  static const char *kNames[] = {"SPEED", "PANEL", "ID", "CONTROLMODE"};
  std::string words, id;
  if (positional) {
    for (size_t i = 0; i < 4; i++) {
      std::string v = c.Text(i + 1);
      if (i == 2)
        id = v;
      else if (!v.empty())
        words += std::string(" ") + kNames[i] + "=" + v;
    }
  } else if (const JsonValue *named = c.json->Get("named")) {
    for (const auto &m : named->members) {
      if (m.first == "ID")
        id = m.second.text;
      else
        words += " " + m.first + "=" + m.second.text;
    }
  }
  if (made > 0) id = std::to_string(made);
  return id.empty() ? words : words + " ID=" + id;
}

std::string Train(const CallLine &c) {
  int made = c.ok && c.Arg(1) ? Whole(c.Number(1)) : 0;
  return "TRAIN " + Decimal(c.Number(0)) + TrainOptions(c, false, made);
}

std::string NewTrain(const CallLine &c) {
  const JsonValue *answer = c.json->Get("answer");
  int made = answer && answer->type == JsonValue::kNumber ? Whole(answer->number) : 0;
  return "TRAIN " + Decimal(c.Number(0)) + TrainOptions(c, true, made);
}

// The calls whose command line the description's form cannot say: SAY keeps the blank after
// its verb in the text, as qelco's own remarks have it; a train creation names its options.
struct Shape {
  const char *object, *member;
  std::string (*line)(const CallLine &c);
};

const Shape kShapes[] = {
    {"App", "Remark",
     [](const CallLine &c) {
       std::string text = c.Text(0);
       return (text.empty() || text[0] == ' ' || text[0] == '\t' ? "SAY" : "SAY ") + text;
     }},
    {"App", "CREATETRAIN", Train},
    {"App", "NewTrain", NewTrain},
};

// The command line by the member's form (sim/automation/members.h): $n the element, $1 ...
// the arguments (a word as it is, a number as a decimal), $1{yes|no} a word by a Boolean.
std::string FromForm(const CallLine &c, const sim::MemberDescription &m) {
  std::string types = m.kind == sim::MemberKind::kProperty ? std::string(1, m.putType) : m.args;
  types.erase(std::remove(types.begin(), types.end(), '|'), types.end());
  std::string out;
  for (const char *p = m.scenario; *p; p++) {
    if (*p != '$' || !p[1]) {
      out += *p;
      continue;
    }
    p++;
    if (*p == 'n') {
      out += c.Element();
      continue;
    }
    size_t i = size_t(*p - '1');
    if (p[1] == '{') {
      const char *bar = strchr(p, '|'), *end = bar ? strchr(bar, '}') : nullptr;
      if (!end) break;
      out += c.Flag(i) ? std::string(p + 2, bar) : std::string(bar + 1, end);
      p = end;
      continue;
    }
    char type = i < types.size() ? types[i] : 'S';
    out += type == 'S' ? c.Text(i) : Decimal(c.Number(i));
  }
  return out;
}

// The command that makes a call, and what it says when the call answers false (as
// MemberDescription::declined); false for a call no command makes (AdvanceClock, QUIT, ...), whose
// time and changes come with the next.
bool CommandOf(const CallLine &c, std::string *line, const char **declined) {
  const sim::ObjectDescription *o = sim::FindObjectDescription(c.object.c_str());
  const sim::MemberDescription *m = o ? sim::FindMemberDescription(*o, c.member.c_str()) : nullptr;
  if (!m || !m->scenario) return false;
  *declined = m->declined;
  for (const Shape &shape : kShapes)
    if (c.object == shape.object && c.member == shape.member) {
      *line = shape.line(c);
      return true;
    }
  *line = FromForm(c, *m);
  return true;
}

// Relays over a run of calls: each one's state before the run and after it, first seen first.
class RelayRun {
 public:
  // Adds a call's {"picked":[...],"dropped":[...]}: what changed through it.
  void AddChanges(const JsonValue *changes) { Add(changes, true); }
  // Adds relays as they stand, without a state before.
  void AddState(const JsonValue *state) { Add(state, false); }
  void Clear() {
    relays_.clear();
    index_.clear();
  }
  // VERIFY terms: the relays whose state differs from the one before (all, for states).
  std::vector<std::string> Terms() const {
    std::vector<std::string> terms;
    for (const Relay &r : relays_)
      if (!r.changes || r.before != r.after) terms.push_back((r.after ? "" : "!") + r.name);
    return terms;
  }

 private:
  struct Relay {
    std::string name;
    bool changes, before, after;
  };
  void Add(const JsonValue *lists, bool changes) {
    if (!lists) return;
    for (const char *which : {"picked", "dropped"}) {
      const JsonValue *names = lists->Get(which);
      if (!names) continue;
      bool picked = which[0] == 'p';
      for (const JsonValue &n : names->items) Set(n.text, picked, changes);
    }
  }
  // Found by name in a hash, so a list of every relay (a load's) costs time linear in it.
  void Set(const std::string &name, bool picked, bool changes) {
    auto known = index_.find(name);
    if (known != index_.end()) {
      relays_[known->second].after = picked;
      return;
    }
    index_.emplace(name, relays_.size());
    relays_.push_back({name, changes, !picked, picked});
  }
  std::vector<Relay> relays_;                      // first seen first
  std::unordered_map<std::string, size_t> index_;  // name -> its place in relays_
};

std::string VerifyLine(const std::vector<std::string> &terms) {
  if (terms.empty()) return "";
  std::string line = "VERIFY";
  for (const std::string &t : terms) line += " " + t;
  return line + "\n";
}

// The path as the scenario should name it: relative to `folder` when it lies beneath it.
std::string ScenarioPath(const std::string &path, const std::string &folder) {
  if (folder.empty()) return path;
  std::string base = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, base.size(), base) == 0 && path.size() > base.size()
             ? path.substr(base.size())
             : path;
}

// The commands that set up again what the recording began with beyond a fresh load (record.md,
// the first line): switches lying reverse or held, red lamps out, routes, hand occupation,
// failed tracks and points, then trains. A train stands at its track's down end heading up
// when made, so one that stood elsewhere is said in a comment. FAIL LAMP fails the lamp a
// signal shows, and before any route is set that is its red one: other lamps out are said in
// a comment.
std::string SetUpLines(const JsonValue &first) {
  auto numbers = [&first](const char *field) {
    std::vector<int> out;
    if (const JsonValue *v = first.Get(field))
      for (const JsonValue &n : v->items) out.push_back(Whole(n.number));
    return out;
  };
  std::vector<int> reverse = numbers("reverse"), held = numbers("held");
  std::vector<int> switches = reverse;
  for (int n : held)
    if (std::find(switches.begin(), switches.end(), n) == switches.end()) switches.push_back(n);
  std::string out;
  for (int n : switches) {
    bool r = std::find(reverse.begin(), reverse.end(), n) != reverse.end();
    bool h = std::find(held.begin(), held.end(), n) != held.end();
    out += "SWITCH " + std::to_string(n) + (r ? " R" : " N") + (h ? " HOLD" : "") + "\n";
  }
  std::string lampNotes;
  if (const JsonValue *lamps = first.Get("lamps_out"))
    for (const JsonValue &g : lamps->items) {
      const JsonValue *number = g.Get("signal"), *dark = g.Get("lamps");
      if (!number || !dark) continue;
      std::string n = std::to_string(Whole(number->number));
      if (dark->items.size() == 1 && dark->items[0].text == "STOP") {
        out += "FAIL LAMP " + n + "\n";
        continue;
      }
      std::string names;
      for (size_t i = 0; i < dark->items.size(); i++)
        names += (i == 0 ? "" : i + 1 == dark->items.size() ? " and " : ", ") + dark->items[i].text;
      lampNotes += "; signal " + n + " had its " + names +
                   (dark->items.size() == 1 ? " lamp" : " lamps") + " out; set it up by hand\n";
    }
  if (const JsonValue *routes = first.Get("routes"))
    for (const JsonValue &r : routes->items) {
      size_t dash = r.text.find('-');
      if (dash != std::string::npos)
        out += "ROUTE " + r.text.substr(0, dash) + " " + r.text.substr(dash + 1) + "\n";
    }
  for (int n : numbers("hand")) out += "OCCUPY " + std::to_string(n) + "\n";
  for (int n : numbers("failed")) out += "FAIL TRACK " + std::to_string(n) + "\n";
  for (int n : numbers("undetected")) out += "FAIL POINTS " + std::to_string(n) + "\n";
  out += lampNotes;
  if (const JsonValue *trains = first.Get("trains"))
    for (const JsonValue &t : trains->items) {
      const JsonValue *number = t.Get("number"), *track = t.Get("track"), *head = t.Get("head"),
                      *dir = t.Get("dir"), *speed = t.Get("speed"), *pilot = t.Get("autopilot");
      if (!number || !track) continue;
      std::string n = std::to_string(Whole(number->number));
      std::string where = std::to_string(Whole(track->number));
      bool down = dir && dir->text == "down";
      if ((head && head->number != 0) || down)
        out += "; train " + n + " stood with its head " + Decimal(head ? head->number : 0) +
               " m into track " + where + (down ? ", heading down" : "") +
               "; here it starts at the track's down end, heading up\n";
      out += "TRAIN " + where + " SPEED=" + Decimal(speed ? speed->number : 0) +
             (pilot && !pilot->b ? " CONTROLMODE=MANUAL" : "") + " ID=" + n + "\n";
    }
  return out;
}

// The lie of each switch the action locked or moved, one term each ("3RWK"), when the terms
// do not state it already: a switch drawn the other way round then fails the replay even
// where the action left its detection as it was.
void AddSwitchLies(const JsonValue *changed, const JsonValue *state,
                   std::vector<std::string> *terms) {
  std::vector<std::string> switches;
  for (const char *which : {"picked", "dropped"}) {
    const JsonValue *names = changed ? changed->Get(which) : nullptr;
    for (size_t i = 0; names && i < names->items.size(); i++) {
      const std::string &name = names->items[i].text;
      size_t letters = name.find_first_not_of("0123456789");
      if (letters == 0 || letters == std::string::npos) continue;
      std::string kind = name.substr(letters);
      if (kind == "LK" || kind == "NWK" || kind == "RWK")
        switches.push_back(name.substr(0, letters));
    }
  }
  const JsonValue *picked = state ? state->Get("picked") : nullptr;
  for (const std::string &n : switches)
    for (const char *lie : {"NWK", "RWK"}) {
      std::string term = n + lie;
      bool stands = false;
      for (size_t i = 0; picked && i < picked->items.size(); i++)
        stands = stands || picked->items[i].text == term;
      if (stands && std::find(terms->begin(), terms->end(), term) == terms->end())
        terms->push_back(term);
    }
}

// The first line of a description: the piece a refusal's comment needs.
// The first line of `text`, for a comment: cut at its first line end, any other control
// character a blank.
std::string FirstLine(const std::string &text) {
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  for (char &c : line)
    if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
  return line;
}

}  // namespace

namespace {

// The record's lines as JSON objects, with their line numbers; blank lines are skipped.
bool ReadLines(const std::string &text, const std::string &name, std::vector<JsonValue> *lines,
               std::vector<int> *lineNumbers, std::string *err) {
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    number++;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    JsonValue v;
    std::string why;
    if (!ParseJson(line, &v, &why) || v.type != JsonValue::kObject) {
      *err = name + ":" + std::to_string(number) +
             ": not a record line: " + (why.empty() ? "not a JSON object" : why);
      return false;
    }
    lines->push_back(v);
    lineNumbers->push_back(number);
  }
  return true;
}

// Whether the first line says this is a record of qelma calls in the version read here.
bool KnownRecord(const std::vector<JsonValue> &lines, const std::string &name, std::string *err) {
  const JsonValue *kind = lines.empty() ? nullptr : lines[0].Get("record");
  const JsonValue *version = lines.empty() ? nullptr : lines[0].Get("version");
  if (!kind || kind->text != "qelma calls") {
    *err = name + ":1: not a recording of qelma calls";
    return false;
  }
  if (!version || version->number != kVersion) {
    *err = name + ":1: a record of a version this qelco-test does not read";
    return false;
  }
  return true;
}

// Where `v` (or what it holds) has what no scenario line may carry: a control character in a
// string (a line break would make lines that were never called) or a number that is not
// finite (the recorder writes those as null; 1e999 reads as infinity). The texts of "error"
// and "why" only ever become a comment's first line, made safe by Comment.
const char *Unwritable(const JsonValue &v) {
  switch (v.type) {
    case JsonValue::kNumber:
      return std::isfinite(v.number) ? nullptr : "a number that is not finite";
    case JsonValue::kString:
      for (unsigned char c : v.text)
        if (c < 0x20 || c == 0x7f) return "a control character in a string";
      return nullptr;
    case JsonValue::kArray:
      for (const JsonValue &item : v.items)
        if (const char *why = Unwritable(item)) return why;
      return nullptr;
    case JsonValue::kObject:
      for (const auto &m : v.members) {
        if (m.first == "error" || m.first == "why") continue;
        JsonValue key;
        key.type = JsonValue::kString;
        key.text = m.first;
        if (const char *why = Unwritable(key)) return why;
        if (const char *why = Unwritable(m.second)) return why;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// Every line's values can become scenario text; else where the first that cannot is.
bool WritableRecord(const std::vector<JsonValue> &lines, const std::vector<int> &lineNumbers,
                    const std::string &name, std::string *err) {
  for (size_t i = 0; i < lines.size(); i++) {
    if (const char *why = Unwritable(lines[i])) {
      *err = name + ":" + std::to_string(lineNumbers[i]) + ": " + why +
             ", which no scenario line can hold";
      return false;
    }
  }
  return true;
}

// The lines that record a call, in order.
bool CallsOf(const std::vector<JsonValue> &lines, const std::vector<int> &lineNumbers,
             const std::string &name, std::vector<CallLine> *calls, std::string *err) {
  for (size_t i = 1; i < lines.size(); i++) {
    const JsonValue &v = lines[i];
    if (!v.Get("member")) continue;  // the last line, or one of a later kind
    CallLine c;
    c.json = &v;
    const JsonValue *object = v.Get("object"), *member = v.Get("member"), *n = v.Get("number"),
                    *ok = v.Get("ok"), *t = v.Get("t");
    if (!object || !t || t->type != JsonValue::kNumber) {
      *err = name + ":" + std::to_string(lineNumbers[i]) + ": a call without object or time";
      return false;
    }
    c.object = object->text;
    c.member = member->text;
    c.number = n ? Whole(n->number) : 0;
    c.ok = ok && ok->b;
    calls->push_back(c);
  }
  return true;
}

// Writes the scenario's lines, call by call: the wait before each action, the action's
// command with what it was refused, and the VERIFY of what it changed.
class ScenarioWriter {
 public:
  ScenarioWriter(const ScenarioStyle &style, double step) : style_(style), step_(step) {}

  std::string &out() { return out_; }

  // A call no command makes (AdvanceClock, QUIT, ...): its time and changes come with the
  // next action.
  void Passing(const CallLine &c) {
    passing_.AddChanges(c.json->Get("meanwhile"));
    passing_.AddChanges(c.json->Get("changed"));
    if (c.object == "App" && c.member == "AdvanceClock" && c.ok) advanced_ += c.Number(0);
  }

  // The action at calls[*i] as `line`; an exit press it takes with it moves *i on.
  void Action(const std::vector<CallLine> &calls, size_t *i, std::string line,
              const char *declinedSays) {
    const CallLine &c = calls[*i];
    double t = c.json->Get("t")->number;
    if (!begun_) {
      start_ = previous_ = t;
      begun_ = true;
    }
    double due = Due(t);
    previous_ = t;
    advanced_ = 0;
    passing_.AddChanges(c.json->Get("meanwhile"));
    if (due > 0) {
      out_ += "WAIT " + Decimal(due) + "\n";
      waited_ += due;
      if (style_.strict) out_ += VerifyLine(passing_.Terms());
    }
    passing_.Clear();

    if (c.object == "App" && c.member == "Load")
      line = "LOAD " + ScenarioPath(c.Text(0), style_.folder);
    RelayRun changed, state;
    changed.AddChanges(c.json->Get("changed"));
    state.AddState(c.json->Get("state"));
    const CallLine *last = &c;
    const JsonValue *answer = c.json->Get("answer");
    bool declined = c.ok && answer && answer->type == JsonValue::kBool && !answer->b;
    // An initiation followed at once (within half a step of the clock) by an exit press is
    // what ROUTE does: one line.
    if (c.object == "Signal" && c.member == "Initiate" && c.ok && !declined &&
        *i + 1 < calls.size() && calls[*i + 1].object == "ExitLight" &&
        calls[*i + 1].member == "Exit" && calls[*i + 1].json->Get("t")->number - t < step_ / 2) {
      last = &calls[++*i];
      line = "ROUTE " + c.Element() + " " + last->Element();
      changed.AddChanges(last->json->Get("changed"));
      state.AddState(last->json->Get("state"));
    }
    out_ += line + Refusal(c, *last, declined, declinedSays) + "\n";
    // After a load the relays are the new layout's, not something the call did.
    if (c.object == "App" && c.member == "Load") return;
    std::vector<std::string> terms = style_.strict ? state.Terms() : changed.Terms();
    if (!style_.strict && last->ok) {
      AddSwitchLies(c.json->Get("changed"), c.json->Get("state"), &terms);
      if (last != &c) AddSwitchLies(last->json->Get("changed"), last->json->Get("state"), &terms);
    }
    out_ += VerifyLine(terms);
  }

  // After the last action: what time still did before the recording ended (points coming
  // over, trains running on), checked after the wait it took.
  void End(const std::vector<JsonValue> &lines) {
    const JsonValue *end = lines.size() > 1 ? &lines.back() : nullptr;
    const JsonValue *endTime = end && end->Get("end") ? end->Get("t") : nullptr;
    if (!begun_ || !endTime || endTime->type != JsonValue::kNumber) return;
    passing_.AddChanges(end->Get("meanwhile"));
    double due = Due(endTime->number);
    std::vector<std::string> terms = passing_.Terms();
    if (due > 0 && !terms.empty()) out_ += "WAIT " + Decimal(due) + "\n" + VerifyLine(terms);
  }

 private:
  // The wait before a call at `t`. On a frozen clock the time between two actions is what
  // AdvanceClock moved it by, to the millisecond, and the wait is that; a running clock's
  // time is rounded to its step. Two actions in the same millisecond have nothing between
  // them on either clock: no wait, not the rounding left over from the waits before.
  double Due(double t) const {
    return t - previous_ == advanced_ ? advanced_
                                      : std::floor((t - start_) / step_ + 0.5) * step_ - waited_;
  }

  // The comment a refused or declined action gets.
  static std::string Refusal(const CallLine &c, const CallLine &last, bool declined,
                             const char *declinedSays) {
    if (!last.ok) {
      const JsonValue *e = last.json->Get("error");
      std::string why = e ? FirstLine(e->text) : "";
      return why.empty() ? "   ; refused" : "   ; refused: " + why;
    }
    if (!declined || !declinedSays) return "";
    char said[512];
    std::string word = c.number ? c.Element() : c.Text(0);
    snprintf(said, sizeof said, declinedSays, word.c_str());
    return *said ? std::string("   ; refused: ") + said : std::string("   ; refused");
  }

  const ScenarioStyle &style_;
  double step_;
  std::string out_;
  RelayRun passing_;  // what time and the calls without a command changed since the last action
  double start_ = 0, waited_ = 0, previous_ = 0, advanced_ = 0;
  bool begun_ = false;
};

}  // namespace

bool ScenarioFromRecord(const std::string &text, const std::string &name,
                        const ScenarioStyle &style, std::string *scenario, std::string *err) {
  std::vector<JsonValue> lines;
  std::vector<int> lineNumbers;
  std::vector<CallLine> calls;
  if (!ReadLines(text, name, &lines, &lineNumbers, err) || !KnownRecord(lines, name, err) ||
      !WritableRecord(lines, lineNumbers, name, err) ||
      !CallsOf(lines, lineNumbers, name, &calls, err))
    return false;
  const JsonValue *stepJson = lines[0].Get("step_ms");
  ScenarioWriter writer(style, stepJson && stepJson->number > 0 ? stepJson->number : 50);
  writer.out() = "; Recorded: " + name + "\n";
  const JsonValue *layout = lines[0].Get("layout");
  bool loadsFirst =
      !calls.empty() && calls[0].object == "App" && calls[0].member == "Load" && calls[0].ok;
  if (layout && !layout->text.empty() && !loadsFirst)
    writer.out() +=
        "LOAD " + ScenarioPath(layout->text, style.folder) + "\n" + SetUpLines(lines[0]);
  for (size_t i = 0; i < calls.size(); i++) {
    std::string line;
    const char *declinedSays = nullptr;
    if (CommandOf(calls[i], &line, &declinedSays))
      writer.Action(calls, &i, line, declinedSays);
    else
      writer.Passing(calls[i]);
  }
  writer.End(lines);
  *scenario = writer.out();
  return true;
}
