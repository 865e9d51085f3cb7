// Internal entry points of the local-server transport, below CoCreateInstance and OleServe:
// the proxy and the stub speak over any connected stream socket, so both ends can run in one
// process (tests, benchmarks); the socket-and-spawn layer is built on these.
#ifndef PLATFORM_COM_TRANSPORT_H
#define PLATFORM_COM_TRANSPORT_H

#include "platform/win32.h"

#include <atomic>

// Takes ownership of fd, a connected socket, and asks its server for an instance of clsid.
// On success *ppv is a proxy IDispatch whose calls travel over fd. The last OleUninitialize
// drops the connection like any other the process holds, and frees the proxies on it.
HRESULT ComConnectClient(int fd, REFCLSID clsid, IDispatch **ppv);

// Serves obj on fd (a connected socket, owned by the call) until the peer closes or sends a
// malformed frame; every activation request, whatever its class id, gets obj. Returns S_OK on
// an orderly close, RPC_E_INVALID_DATA when the peer broke the protocol.
HRESULT ComServeConnection(int fd, IDispatch *obj);

// Number of client connections this process holds open (for tests of OleUninitialize).
int ComOpenConnections();

// True between the first OleInitialize and the last OleUninitialize.
bool ComInitialized();

// Number of proxies alive in this process (for tests of OleUninitialize).
int ComLiveProxies();

// Drops every client connection of the process and frees every proxy still alive, released
// or not: the process's last OleUninitialize. A proxy must not be used after it.
void ComDropAllConnections();

#endif
