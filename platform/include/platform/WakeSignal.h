// A counter that many producers signal and one waiter sleeps on (an auto-reset event handle
// on Windows; an eventfd here, so a waiter can also watch it with poll/epoll beside sockets).
#pragma once
#include <cstdint>

namespace platform {

// CreateEvent(auto-reset): a non-blocking, close-on-exec counter; -1 on failure.
int NewWakeSignal();
// SetEvent: adds one to the counter. Safe from any thread; never blocks. False on failure.
bool SignalWake(int fd);
// WaitForSingleObject with a time-out: true when signalled (the counter is reset to 0),
// false on time-out or error.
bool WaitWake(int fd, uint32_t timeoutMs);
// CloseHandle.
void CloseWakeSignal(int fd);

}  // namespace platform
