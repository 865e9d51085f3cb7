#include "sim/automation/members.h"

#include <cstring>

namespace sim {

namespace {

using K = MemberKind;

// The type library keeps one spelling of a name in any letter case, so a parameter is never
// named as a member is but for case (the generator refuses that): NewTrain's options take the
// spelling of Train's Speed and Panel, and the start track is startTrack.
const MemberDescription kApp[] = {
    {"QUIT", 1, K::kMethod, "", 0, 0, "", nullptr, false, nullptr, nullptr},
    {"Load", 2, K::kMethod, "S", 0, 0, "path", nullptr, false, "LOAD $1", nullptr},
    {"Remark", 3, K::kMethod, "S", 0, 0, "text", nullptr, false, "SAY $1", nullptr},
    {"ShowStops", 4, K::kMethod, "S", 0, 'B', "policy", nullptr, false, "SHOWSTOPS $1",
     "ShowStops arg rejected: %s"},
    {"Window", 5, K::kMethod, "S", 0, 'B', "state", nullptr, true, "WINDOW $1",
     "WINDOW arg rejected: %s"},
    {"RelayState", 6, K::kQuery, "S", 0, 'B', "name", nullptr, false, nullptr, nullptr},
    {"CancelAllSignals", 7, K::kMethod, "", 0, 0, "", nullptr, true, "CANCEL ALL", nullptr},
    {"KillAllTrains", 8, K::kMethod, "", 0, 0, "", nullptr, false, "KILL ALL", nullptr},
    {"NormalAllSwitches", 9, K::kMethod, "", 0, 0, "", nullptr, true, "SWITCH NALL", nullptr},
    {"SysDirectory", 10, K::kProperty, "", 0, 'S', "", nullptr, false, nullptr, nullptr},
    {"Signal", 11, K::kQuery, "I", 0, 'O', "number", nullptr, false, nullptr, nullptr},
    {"ExitLight", 12, K::kQuery, "I", 0, 'O', "number", nullptr, false, nullptr, nullptr},
    {"Track", 13, K::kQuery, "I", 0, 'O', "number", nullptr, false, nullptr, nullptr},
    {"Switch", 14, K::kQuery, "I", 0, 'O', "number", nullptr, false, nullptr, nullptr},
    {"Train", 15, K::kQuery, "I", 0, 'O', "number", nullptr, false, nullptr, nullptr},
    // Its options are named arguments, not positions, so the library lists the two others.
    {"CREATETRAIN", 16, K::kMethod, "IR|SSSS", 0, 0, "startTrack number", kTrainOptions, false,
     "TRAIN", nullptr},
    {"AdvanceClock", 17, K::kMethod, "I", 0, 0, "ms", nullptr, false, nullptr, nullptr},
    {"ElementNames", 18, K::kQuery, "S", 0, 'S', "kind", nullptr, false, nullptr, nullptr},
    {"NewTrain", 19, K::kMethod, "I|SSSS", 0, 'I', "startTrack Speed Panel ID CONTROLMODE",
     kTrainOptions, false, "TRAIN", nullptr},
    {"CoverageMark", 20, K::kMethod, "S", 0, 0, "mark", nullptr, false, nullptr, nullptr},
    {"CoverageReport", 21, K::kMethod, "", 0, 'S', "", nullptr, false, nullptr, nullptr},
    // The recording of every client's calls (docs/record.md); the page's Record button
    // records to a new file in the log folder.
    {"Record", 22, K::kQuery, "|S", 0, 'S', "path", nullptr, true, nullptr, nullptr},
    {"StopRecording", 23, K::kQuery, "", 0, 'S', "", nullptr, true, nullptr, nullptr},
    {"Recording", 24, K::kProperty, "", 0, 'S', "", nullptr, false, nullptr, nullptr},
    {"Reset", 25, K::kMethod, "", 0, 0, "", nullptr, false, nullptr, nullptr},
    {"RelayStates", 26, K::kQuery, "S", 0, 'S', "names", nullptr, false, nullptr, nullptr},
    // The reason for this client's last call refused or answered no.
    {"Why", 27, K::kProperty, "", 0, 'S', "", nullptr, false, nullptr, nullptr},
    // Why a relay stands as it does, and where the trains are: what a failing check shows.
    {"RelayReason", 28, K::kQuery, "S", 0, 'S', "name", nullptr, false, nullptr, nullptr},
    {"TrainPlaces", 29, K::kProperty, "", 0, 'S', "", nullptr, false, nullptr, nullptr},
    // Failures of the field equipment (docs/relays.md): every one repaired.
    {"RepairAll", 30, K::kMethod, "", 0, 0, "", nullptr, true, "REPAIR ALL", nullptr},
    // The state as qelma /status prints it: tables, or the view's snapshot.
    {"Status", 31, K::kQuery, "S", 0, 'S', "format", nullptr, false, nullptr, nullptr},
};

const MemberDescription kSignal[] = {
    {"Initiated", 1, K::kProperty, "", 0, 'B', "", nullptr, false, nullptr, nullptr},
    {"Initiate", 2, K::kMethod, "", 0, 'B', "", nullptr, true, "INITIATE $n",
     "Couldn't initiate %s"},
    {"Cancel", 3, K::kMethod, "", 0, 0, "", nullptr, true, "CANCEL $n", nullptr},
    {"Fleet", 4, K::kMethod, "", 0, 0, "", nullptr, true, "FLEET $n", nullptr},
    {"UnFleet", 5, K::kMethod, "", 0, 0, "", nullptr, true, "UNFLEET $n", nullptr},
    {"Aspect", 6, K::kProperty, "", 0, 'S', "", nullptr, false, nullptr, nullptr},
    {"FullSigWin", 7, K::kMethod, "B", 0, 0, "show", nullptr, true, "FSD $n$1{| HIDE}", nullptr},
    // The lamp of the aspect shown goes out; the repair relights every lamp.
    {"Fail", 8, K::kMethod, "", 0, 0, "", nullptr, true, "FAIL LAMP $n", nullptr},
    {"Repair", 9, K::kMethod, "", 0, 0, "", nullptr, true, "REPAIR LAMP $n", nullptr},
    {"Failed", 10, K::kProperty, "", 0, 'B', "", nullptr, false, nullptr, nullptr},
};

const MemberDescription kExitLight[] = {
    {"Lit", 1, K::kProperty, "", 0, 'B', "", nullptr, false, nullptr, nullptr},
    {"Exit", 2, K::kMethod, "", 0, 0, "", nullptr, true, "EXIT $n", nullptr},
};

const MemberDescription kTrack[] = {
    {"Occupied", 1, K::kProperty, "", 'B', 'B', "occupy", nullptr, true, "$1{OCCUPY|VACATE} $n",
     nullptr},
    {"Routed", 2, K::kProperty, "", 0, 'B', "", nullptr, false, nullptr, nullptr},
    // The track circuit fails (it shows occupied), or is repaired.
    {"Fail", 3, K::kMethod, "", 0, 0, "", nullptr, true, "FAIL TRACK $n", nullptr},
    {"Repair", 4, K::kMethod, "", 0, 0, "", nullptr, true, "REPAIR TRACK $n", nullptr},
    {"Failed", 5, K::kProperty, "", 0, 'B', "", nullptr, false, nullptr, nullptr},
};

const MemberDescription kSwitch[] = {
    {"Throw", 1, K::kMethod, "BB", 0, 0, "toReverse hold", nullptr, true,
     "SWITCH $n $1{R|N}$2{ HOLD|}", nullptr},
    {"IsNormal", 2, K::kProperty, "", 0, 'B', "", nullptr, false, nullptr, nullptr},
    {"IsReverse", 3, K::kProperty, "", 0, 'B', "", nullptr, false, nullptr, nullptr},
    // The points lose their detection, or have it repaired.
    {"Fail", 4, K::kMethod, "", 0, 0, "", nullptr, true, "FAIL POINTS $n", nullptr},
    {"Repair", 5, K::kMethod, "", 0, 0, "", nullptr, true, "REPAIR POINTS $n", nullptr},
    {"Failed", 6, K::kProperty, "", 0, 'B', "", nullptr, false, nullptr, nullptr},
};

const MemberDescription kTrain[] = {
    {"Kill", 1, K::kMethod, "", 0, 'B', "", nullptr, false, "KILL $n", ""},
    {"Halt", 2, K::kMethod, "", 0, 'B', "", nullptr, true, "HALT $n", ""},
    {"Reverse", 3, K::kMethod, "", 0, 'B', "", nullptr, true, "REVERSE $n", ""},
    {"AcceptCallOn", 4, K::kMethod, "", 0, 'B', "", nullptr, true, "ACCEPTCO $n", ""},
    {"Autopilot", 5, K::kProperty, "", 'B', 'B', "on", nullptr, true, "AUTOPILOT $n$1{| OFF}",
     nullptr},
    {"Panel", 6, K::kProperty, "", 'S', 'S', "state", nullptr, true, "PANEL $n $1", nullptr},
    {"Speed", 7, K::kProperty, "", 'D', 'F', "metresPerSecond", nullptr, true, "SPEED $n $1",
     nullptr},
};

template <size_t N>
constexpr size_t Count(const MemberDescription (&)[N]) {
  return N;
}

}  // namespace

const char *const kTrainOptions[] = {"SPEED", "PANEL", "ID", "CONTROLMODE", nullptr};

const ObjectDescription kObjectDescriptions[] = {
    {"App", "QelmaApplication", "6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F1", "The simulator", kApp,
     Count(kApp)},
    {"Signal", "QelmaSignal", "6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F2", "A signal", kSignal,
     Count(kSignal)},
    {"ExitLight", "QelmaExitLight", "6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F3", "An exit light",
     kExitLight, Count(kExitLight)},
    {"Track", "QelmaTrack", "6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F4", "A track section", kTrack,
     Count(kTrack)},
    {"Switch", "QelmaSwitch", "6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F5", "A switch", kSwitch,
     Count(kSwitch)},
    {"Train", "QelmaTrain", "6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F6", "A train", kTrain,
     Count(kTrain)},
};
const size_t kObjectDescriptionCount = sizeof kObjectDescriptions / sizeof kObjectDescriptions[0];

const char kLibraryName[] = "QELMA";
const char kLibraryUuid[] = "6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F0";
const char kLibraryHelp[] = "QELMA interlocking simulator";
const char kClassName[] = "Application";
const char kClassUuid[] = "6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7E3";
const char kClassHelp[] = "QELMA simulator";

const ObjectDescription *FindObjectDescription(const char *object) {
  for (size_t i = 0; i < kObjectDescriptionCount; i++)
    if (strcmp(kObjectDescriptions[i].object, object) == 0) return &kObjectDescriptions[i];
  return nullptr;
}

const MemberDescription *FindMemberDescription(const ObjectDescription &object, const char *name) {
  for (size_t i = 0; i < object.count; i++)
    if (strcmp(object.members[i].name, name) == 0) return &object.members[i];
  return nullptr;
}

}  // namespace sim
