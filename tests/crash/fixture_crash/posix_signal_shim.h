// Lets the crash fixture's routines build for Windows. One routine blocks every
// POSIX signal so that a time-out cannot take its stack; Windows takes a stack
// by suspending the thread, which nothing can refuse, so there the blocking is
// a no-op and the routine simply hangs.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <windows.h>

typedef _sigset_t sigset_t;
inline int sigfillset(sigset_t* set) {
  *set = ~static_cast<_sigset_t>(0);
  return 0;
}
inline int pause() {
  Sleep(INFINITE);
  return -1;
}
