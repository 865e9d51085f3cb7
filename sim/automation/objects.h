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
// An element object belongs to the client whose application object handed it out.
struct Client;
IDispatch *NewElement(ElementKind kind, std::shared_ptr<Simulator> sim, int number,
                      std::shared_ptr<Client> client);

// The class object: every instance it creates is an application object on the same simulation.
IClassFactory *NewClassFactory(std::shared_ptr<Simulator> sim);

// Type ids of the automation objects: the application's, then one per element kind after it.
const DWORD kApplicationType = 1;

// The type id of an object made here, 0 for any other.
DWORD TypeIdOf(IDispatch *obj);

}  // namespace sim

#endif  // SIM_AUTOMATION_OBJECTS_H
