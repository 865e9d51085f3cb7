// What a local server program needs beyond the Windows names: the loop that serves the class
// objects registered with CoRegisterClassObject (the message loop of a Windows local server).
// Only server programs (the simulator, test servers) include this; the program never does.
#ifndef PLATFORM_SERVER_H
#define PLATFORM_SERVER_H

#include "platform/win32.h"

#ifndef _WIN32
// Serves every registered class object on its endpoint, and the descriptors and timers of
// platform/serve_loop.h, until OleStopServing is called (from within a call, such as an
// application's QUIT). All calls from all clients, and every callback, run on the calling
// thread, one at a time. When tickMs > 0, tick(ctx) runs about every tickMs milliseconds
// between calls. Returns S_OK after OleStopServing, E_UNEXPECTED at once when there is
// nothing to serve, a failure code if serving cannot go on.
HRESULT OleServe(DWORD tickMs, void (*tick)(void *ctx), void *ctx);

// Makes OleServe return once the call in progress has been answered.
void OleStopServing(void);

// Runs fn(ctx) on the thread in OleServe as soon as the call in progress (if any) has been
// answered; callable from any thread. Posted functions run one at a time in the order posted,
// between calls, so they may touch whatever the served objects touch without a lock. Posted
// before OleServe runs, or while it is not running, fn waits for the next OleServe.
void OlePostToServer(void (*fn)(void *ctx), void *ctx);

// Names the type of each object the server hands a client, so that the client's proxies can
// keep the dispatch ids a name resolved to: two objects with the same nonzero type id must
// answer every GetIDsOfNames the same way. 0 (and the default, no function) means no type.
typedef DWORD (*OleTypeIdFn)(IDispatch *obj);
void OleSetTypeIds(OleTypeIdFn typeIdOf);
#endif

#endif  // PLATFORM_SERVER_H
