// WAIT's sleep for the command front end, which knows no platform names.
#ifndef OLE_CLIENT_SLEEP_H
#define OLE_CLIENT_SLEEP_H

// Sleeps `ms` milliseconds; a negative count does not sleep at all. With `stop`, the sleep
// ends early once stop() is true (looked at every few milliseconds).
void SleepMilliseconds(int ms, bool (*stop)() = nullptr);

#endif  // OLE_CLIENT_SLEEP_H
