// What a fully static executable links in for the services that a dynamic one
// gets from the dynamic linker. Linked into static executables only, as an
// object of its own that carries the static link options (runner_static_executable).

#include <pthread.h>

// The C library's thread creator under its internal name: the registry's
// pthread_create stands in front of it and calls it through this.
extern "C" int __pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

extern "C" int ch11_static_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                          void* (*start)(void*), void* arg) {
  return __pthread_create(thread, attr, start, arg);
}

// No shared object can be loaded into a static executable: one would bring a
// second C library with it. The only caller is libdw, which would load its
// network client for missing debug information while a crash is reported;
// without it, frames of a module without local debug information print
// without names, as they do where that client is not installed.
extern "C" void* __wrap_dlopen(const char*, int) { return nullptr; }
