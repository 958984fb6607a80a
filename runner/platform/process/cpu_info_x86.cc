/*
 * Asks the CPUID instruction for the processor's brand string and trims it.
 */
#include <cpuid.h>

#include <cstring>

#include "runner/platform/process/cpu_info.h"

namespace runner::platform {

std::string CpuBrand() {
  unsigned regs[4];
  // The first register returns the highest extended leaf; the brand needs 0x80000002 to
  // 0x80000004.
  if (__get_cpuid(0x80000000, &regs[0], &regs[1], &regs[2], &regs[3]) == 0 ||
      regs[0] < 0x80000004) {
    return "";
  }
  char brand[48];
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    __get_cpuid(0x80000002 + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
    std::memcpy(brand + 16 * leaf, regs, sizeof regs);
  }
  std::string_view text(brand, sizeof brand);
  text = text.substr(0, text.find('\0'));
  // All blanks give npos, which min cuts to the size.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  return std::string(text);
}

}  // namespace runner::platform
