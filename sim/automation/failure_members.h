// The members that fail and repair field equipment: Fail, Repair and Failed of the signal
// (its lamps), track (its track circuit) and switch (its points' detection) objects, and the
// application's RepairAll. Each change is logged and counted by coverage.
#ifndef SIM_AUTOMATION_FAILURE_MEMBERS_H
#define SIM_AUTOMATION_FAILURE_MEMBERS_H

#include "sim/automation/dispatch.h"

namespace sim {

bool SigFail(Target &t, Invocation &call);
bool SigRepair(Target &t, Invocation &call);
bool SigFailed(Target &t, Invocation &call);
bool TrackFail(Target &t, Invocation &call);
bool TrackRepair(Target &t, Invocation &call);
bool TrackFailed(Target &t, Invocation &call);
bool SwFail(Target &t, Invocation &call);
bool SwRepair(Target &t, Invocation &call);
bool SwFailed(Target &t, Invocation &call);
bool AppRepairAll(Target &t, Invocation &call);

}  // namespace sim

#endif  // SIM_AUTOMATION_FAILURE_MEMBERS_H
