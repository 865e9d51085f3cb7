// The object the transport tests call: one member per case the transport must carry.
#ifndef TESTS_TRANSPORT_TEST_OBJECT_H
#define TESTS_TRANSPORT_TEST_OBJECT_H

#include "platform/win32.h"

#include <atomic>

namespace transport_test {

// The class the test server registers.
extern const CLSID kTestClsid;

// Test objects alive in this process (the server's count is read through the member "Live").
extern std::atomic<int> g_liveObjects;

// A new test object with one reference.
IDispatch *NewTestObject();

// A class factory making test objects.
IClassFactory *NewTestFactory();

// Registers a factory of test objects as this process's local server of kTestClsid; what
// registering returned, and on S_OK its cookie in *cookie.
HRESULT RegisterTestFactory(DWORD *cookie);

}  // namespace transport_test

#endif
