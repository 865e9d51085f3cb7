// Where the program finds the simulator: its class id in the registry.
#ifndef OLE_CLIENT_SERVER_CLASS_H
#define OLE_CLIENT_SERVER_CLASS_H

#include "platform/win32.h"

// Reads HKEY_CLASSES_ROOT\QELMA.Application.1\CLSID; prints why when it cannot.
bool FindServerClassId(CLSID *clsid);

#endif  // OLE_CLIENT_SERVER_CLASS_H
