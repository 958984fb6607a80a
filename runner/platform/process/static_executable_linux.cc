// What a fully static executable links in for the services that a dynamic one
// gets from the dynamic linker. Linked into static executables only, as an
// object of its own that carries the static link options (runner_static_executable).

#include <pthread.h>
#include <signal.h>
#include <time.h>

// The C library's thread creator under its internal name: the registry's
// pthread_create stands in front of it and calls it through this.
extern "C" int __pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

extern "C" int ch11_static_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                          void* (*start)(void*), void* arg) {
  return __pthread_create(thread, attr, start, arg);
}

// The C library's timer creator: the registry's timer_create stands in front
// of its weak public one.
extern "C" int ___timer_create(clockid_t, struct sigevent*, timer_t*);

extern "C" int ch11_static_timer_create(clockid_t clock, struct sigevent* event, timer_t* timer) {
  return ___timer_create(clock, event, timer);
}

// No shared object can be loaded into a static executable: one would bring a
// second C library with it. The only caller is libdw, which would load its
// network client for missing debug information while a crash is reported;
// without it, frames of a module without local debug information print
// without names, as they do where that client is not installed.
extern "C" void* __wrap_dlopen(const char*, int) { return nullptr; }
