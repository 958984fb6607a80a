// What a fully static executable links in for the services that a dynamic one
// gets from the dynamic linker. Linked into static executables only, as an
// object of its own that carries the static link options (runner_static_executable).

#include <pthread.h>
#include <signal.h>
#include <time.h>

// The C library's thread creator under its internal name: the registry's
// pthread_create stands in front of it and calls it through this.
extern "C" int __pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

extern "C" int runner_static_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                            void* (*start)(void*), void* arg) {
  return __pthread_create(thread, attr, start, arg);
}

// The C library's timer creator: the registry's timer_create stands in front
// of its weak public one.
extern "C" int ___timer_create(clockid_t, struct sigevent*, timer_t*);

extern "C" int runner_static_timer_create(clockid_t clock, struct sigevent* event, timer_t* timer) {
  return ___timer_create(clock, event, timer);
}

// No shared object can be loaded into a static executable: one would bring a
// second C library with it. The only caller is libdw, which would load its
// network client for missing debug information while a crash is reported;
// without it, frames of a module without local debug information print
// without names, as they do where that client is not installed.
extern "C" void* __wrap_dlopen(const char*, int) { return nullptr; }

// The executable's first instructions, before the C library's start. A static
// position-independent executable relocates itself there: it writes about 7,500
// pointers into the read-only-after-relocation pages, and each page's first
// write is a page fault that copies it. On small virtual machines a fault costs
// ten times what mapping the same page ahead costs, so the pages are mapped
// writable in one call first (and nothing is lost where the kernel does not
// know the call: the faults happen as before).
//
// Nothing is relocated yet, and thread-local storage is not set up: the code
// below addresses only through the instruction pointer, calls the kernel
// directly, and has no stack protector.
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

extern "C" __attribute__((used, no_stack_protector, visibility("hidden"))) void
runner_map_relro_ahead() {
  const auto* base = reinterpret_cast<const char*>(&__ehdr_start);
  const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(base + __ehdr_start.e_phoff);
  for (int i = 0; i < __ehdr_start.e_phnum; ++i) {
    if (headers[i].p_type != PT_GNU_RELRO) continue;
    constexpr unsigned long kPage = 4096;
    const unsigned long from =
        reinterpret_cast<unsigned long>(base + headers[i].p_vaddr) & ~(kPage - 1);
    const unsigned long to =
        (reinterpret_cast<unsigned long>(base + headers[i].p_vaddr + headers[i].p_memsz) + kPage -
         1) &
        ~(kPage - 1);
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "0"(static_cast<long>(SYS_madvise)), "D"(from), "S"(to - from),
                   "d"(static_cast<long>(MADV_POPULATE_WRITE))
                 : "rcx", "r11", "memory");
    (void)result;
  }
}

// The entry point (the link sets it): the kernel's registers and stack pass
// untouched to the C library's _start. %rdx (a function for the exit, from a
// loader) and %rsp are kept in registers the call preserves.
asm(R"(
  .text
  .globl runner_entry
  .hidden runner_entry
  .type runner_entry, @function
runner_entry:
  mov %rdx, %r12
  mov %rsp, %r13
  call runner_map_relro_ahead
  mov %r13, %rsp
  mov %r12, %rdx
  jmp _start
  .size runner_entry, .-runner_entry
)");
