// Storage that only a crash, a time-out or a profile uses: large zeroed arrays,
// kept apart from the small state that every run touches so that the latter
// shares few pages (the first touch of each page is a page fault, and those
// are slow on small virtual machines). The link places the section after all
// other zeroed data. Elsewhere than on Linux the storage stays where it was.
#pragma once

#if defined(__linux__)
#define RUNNER_COLD_STORAGE __attribute__((section(".lbss.runner_cold")))
#else
#define RUNNER_COLD_STORAGE
#endif
