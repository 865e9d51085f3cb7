// The automation objects the simulator hands out: the application object and one object per
// element kind, each a fresh object that holds a reference to the shared simulation.
#ifndef SIM_AUTOMATION_OBJECTS_H
#define SIM_AUTOMATION_OBJECTS_H

#include "platform/win32.h"
#include "sim/model/simulator.h"

#include <memory>

namespace sim {

enum class ElementKind { kSignal, kExitLight, kTrack, kSwitch, kTrain };

// Each returns a new object with one reference, which the caller owns.
IDispatch *NewApplication(std::shared_ptr<Simulator> sim);
IDispatch *NewElement(ElementKind kind, std::shared_ptr<Simulator> sim, int number);

// The class object: every instance it creates is an application object on the same simulation.
IClassFactory *NewClassFactory(std::shared_ptr<Simulator> sim);

}  // namespace sim

#endif  // SIM_AUTOMATION_OBJECTS_H
