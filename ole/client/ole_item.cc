#include "ole/client/ole_item.h"

#include "ole/client/call_core.h"
#include "ole/client/number_word.h"
#include "platform/portable/std_streams.h"

#include <cstdio>

OleItem::~OleItem() {
  if (dispatch) dispatch->Release();
}

// Overwrites `dispatch` without releasing an earlier element, so a proxy is to be attached once.
bool OleItem::Fetch(const char *collection, int number) {
  dispatch = GetItem(app.dispatch, collection, number);
  return dispatch != nullptr;
}

bool OleSignal::Attach(const char *word) {
  // NumberWord stops at the first other character: "12x" means signal 12, while "x" gives 0 and is
  // refused.
  if (NumberWord(word) < 1) {
    fprintf(ErrorStream(), "Invalid signal number (must be positive): %s\n", word);
    refused = true;
    return false;
  }
  return Fetch("Signal", NumberWord(word));
}

bool OleSignal::Initiated() { return GetBool(dispatch, "Initiated"); }
bool OleSignal::Initiate() { return CallForBool(dispatch, "Initiate"); }
bool OleSignal::Cancel() { return CallNoArgs(dispatch, "Cancel"); }
bool OleSignal::Fleet() { return CallNoArgs(dispatch, "Fleet"); }
bool OleSignal::UnFleet() { return CallNoArgs(dispatch, "UnFleet"); }
bool OleSignal::Aspect(char *buf, int size) { return GetString(dispatch, "Aspect", buf, size); }
bool OleSignal::FullSigWin(bool show) { return CallWithBool(dispatch, "FullSigWin", show); }
bool OleSignal::Fail() { return CallNoArgs(dispatch, "Fail"); }
bool OleSignal::Repair() { return CallNoArgs(dispatch, "Repair"); }

bool OleExitLight::Attach(const char *word) {
  int number = NumberWord(word);
  // Accepts 2, 4, 6 and so on; "0" and "-2" fail the first test and "3" the second.
  if (number < 2 || number % 2 != 0) {
    fprintf(ErrorStream(), "Invalid exit light number (must be positive, even): %s\n", word);
    refused = true;
    return false;
  }
  return Fetch("ExitLight", number);
}

bool OleExitLight::Lit() { return GetBool(dispatch, "Lit"); }
bool OleExitLight::Exit() { return CallNoArgs(dispatch, "Exit"); }

bool OleTrack::Attach(const char *word) { return Fetch("Track", NumberWord(word)); }
bool OleTrack::SetOccupied(bool flag) { return PutBool(dispatch, "Occupied", flag); }
bool OleTrack::Occupied() { return GetBool(dispatch, "Occupied"); }
bool OleTrack::Routed() { return GetBool(dispatch, "Routed"); }
bool OleTrack::Fail() { return CallNoArgs(dispatch, "Fail"); }
bool OleTrack::Repair() { return CallNoArgs(dispatch, "Repair"); }

bool OleSwitch::Attach(const char *word) {
  int number = NumberWord(word);
  // Accepts 1, 3, 5 and so on. The sign is tested first, so the remainder is taken only of
  // positive numbers.
  if (number < 1 || number % 2 == 0) {
    fprintf(ErrorStream(), "Invalid signal # (must be + odd): %s\n", word);
    refused = true;
    return false;
  }
  return Fetch("Switch", number);
}

bool OleSwitch::Throw(bool reverse, bool hold) {
  return CallWithTwoBools(dispatch, "Throw", reverse, hold);
}
bool OleSwitch::IsNormal() { return GetBool(dispatch, "IsNormal"); }
bool OleSwitch::IsReverse() { return GetBool(dispatch, "IsReverse"); }
bool OleSwitch::Fail() { return CallNoArgs(dispatch, "Fail"); }
bool OleSwitch::Repair() { return CallNoArgs(dispatch, "Repair"); }

bool OleTrain::Attach(int number) { return Fetch("Train", number); }
bool OleTrain::Kill() { return CallForBool(dispatch, "Kill"); }
bool OleTrain::Halt() { return CallForBool(dispatch, "Halt"); }
bool OleTrain::Reverse() { return CallForBool(dispatch, "Reverse"); }
bool OleTrain::AcceptCallOn() { return CallForBool(dispatch, "AcceptCallOn"); }
bool OleTrain::SetAutopilot(bool flag) { return PutBool(dispatch, "Autopilot", flag); }
bool OleTrain::SetPanel(const char *text) { return PutString(dispatch, "Panel", text); }
// Gives 0.0 both for a standing train and for a failed read; use the overload below to tell them
// apart.
float OleTrain::Speed() { return GetFloat(dispatch, "Speed"); }
bool OleTrain::Speed(float *value) { return GetFloat(dispatch, "Speed", value); }
bool OleTrain::SetSpeed(double value) { return PutDouble(dispatch, "Speed", value); }
