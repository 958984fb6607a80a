// Capture with the compiler runtime's unwinder, symbolize with elfutils' libdw: it reads the
// symbol table (so static functions have names), the line table and the
// inlining scopes of the DWARF information.
#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <mutex>

#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/fault/symbol_names.h"

namespace runner::platform {
namespace {

// The name of a subprogram or inlined call: its linkage name demangled when it
// has one (it carries the namespace and parameters), else its plain name.
std::string DieName(Dwarf_Die* die) {
  Dwarf_Attribute attr;
  const char* linkage = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_linkage_name, &attr));
  if (linkage == nullptr) {
    linkage = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_MIPS_linkage_name, &attr));
  }
  if (linkage != nullptr) return DemangleSymbol(linkage);
  const char* name = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_name, &attr));
  return name != nullptr ? name : "";
}

// Where an inlined call stands in the function it was inlined into.
void CallSite(Dwarf_Die* cu, Dwarf_Die* inlined, std::string& file, int& line) {
  Dwarf_Attribute attr;
  Dwarf_Word value = 0;
  file.clear();
  line = 0;
  if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_line, &attr), &value) == 0) {
    line = static_cast<int>(value);
  }
  Dwarf_Files* files = nullptr;
  size_t count = 0;
  if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_file, &attr), &value) == 0 &&
      dwarf_getsrcfiles(cu, &files, &count) == 0 && value < count) {
    const char* name = dwarf_filesrc(files, value, nullptr, nullptr);
    if (name != nullptr) file = name;
  }
}

class Symbolizer {
 public:
  Symbolizer() {
    // A crash report must not wait on the network for debug information.
    unsetenv("DEBUGINFOD_URLS");
    dwfl_ = dwfl_begin(&kCallbacks);
    if (dwfl_ == nullptr) return;
    dwfl_report_begin(dwfl_);
    if (dwfl_linux_proc_report(dwfl_, getpid()) != 0 ||
        dwfl_report_end(dwfl_, nullptr, nullptr) != 0) {
      dwfl_end(dwfl_);
      dwfl_ = nullptr;
    }
  }
  Symbolizer(const Symbolizer&) = delete;
  Symbolizer& operator=(const Symbolizer&) = delete;

  void Add(uintptr_t pc, bool exact, std::vector<StackFrame>& frames) {
    // A return address points past its call, possibly into the next line.
    const Dwarf_Addr at = exact || pc == 0 ? pc : pc - 1;
    Dwfl_Module* module = dwfl_ != nullptr ? dwfl_addrmodule(dwfl_, at) : nullptr;
    if (module == nullptr) {
      frames.push_back({pc, "", "", 0, false, "", 0});
      return;
    }
    Dwarf_Addr module_start = 0;
    const char* module_path = dwfl_module_info(module, nullptr, &module_start, nullptr, nullptr,
                                               nullptr, nullptr, nullptr);
    std::string module_name = module_path != nullptr ? module_path : "";
    if (std::size_t slash = module_name.rfind('/'); slash != std::string::npos) {
      module_name.erase(0, slash + 1);
    }
    const uintptr_t offset = pc - module_start;
    std::string symbol = DemangleSymbol(dwfl_module_addrname(module, at));
    std::string file;
    int line = 0;
    if (Dwfl_Line* source = dwfl_module_getsrc(module, at)) {
      const char* name = dwfl_lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr);
      if (name != nullptr) file = name;
    }

    Dwarf_Addr bias = 0;
    Dwarf_Die* cu = dwfl_module_addrdie(module, at, &bias);
    Dwarf_Die* scopes = nullptr;
    int depth = cu != nullptr ? dwarf_getscopes(cu, at - bias, &scopes) : 0;
    // Past the innermost inlined call, that list goes on with the scopes of its
    // abstract definition, not with the calls it was inlined through; those are
    // the parents of the innermost scope in the tree of the function's code.
    if (depth > 0) {
      Dwarf_Die* nesting = nullptr;
      const int nesting_depth = dwarf_getscopes_die(&scopes[0], &nesting);
      if (nesting_depth > 0) {
        std::free(scopes);
        scopes = nesting;
        depth = nesting_depth;
      } else {
        std::free(nesting);
      }
    }
    bool outermost_seen = false;
    // Innermost scope first: each inlined call is a frame at the current source
    // position, and its call site is the position in the frame that holds it.
    for (int i = 0; i < depth && !outermost_seen; ++i) {
      int tag = dwarf_tag(&scopes[i]);
      if (tag == DW_TAG_inlined_subroutine) {
        frames.push_back({pc, DieName(&scopes[i]), file, line, true, module_name, offset});
        CallSite(cu, &scopes[i], file, line);
      } else if (tag == DW_TAG_subprogram) {
        // The symbol table names clones ("[clone .cold]") and lambdas in full.
        std::string name = symbol.empty() ? DieName(&scopes[i]) : symbol;
        frames.push_back({pc, std::move(name), file, line, false, module_name, offset});
        outermost_seen = true;
      }
    }
    std::free(scopes);
    if (!outermost_seen) frames.push_back({pc, symbol, file, line, false, module_name, offset});
  }

 private:
  static inline char* debuginfo_path_ = nullptr;
  static constexpr Dwfl_Callbacks kCallbacks = {
      .find_elf = dwfl_linux_proc_find_elf,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = nullptr,
      .debuginfo_path = &debuginfo_path_,
  };
  Dwfl* dwfl_ = nullptr;
};

}  // namespace

namespace {

struct Walk {
  void** out;
  int max;
  int n;
  bool skipped_own;
};

_Unwind_Reason_Code Step(_Unwind_Context* context, void* data) {
  Walk& walk = *static_cast<Walk*>(data);
  if (!walk.skipped_own) {  // the frame of Backtrace itself
    walk.skipped_own = true;
    return _URC_NO_REASON;
  }
  if (walk.n >= walk.max) return _URC_END_OF_STACK;
  walk.out[walk.n++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
  return _URC_NO_REASON;
}

// A walk of the calling thread's stack in progress, which a fault inside it
// leaves (LeaveFaultedCapture): a stack that cannot be walked (its pointer
// set to a bad address, saved frames overwritten) makes the unwinder read
// where nothing is mapped, or give up with abort().
struct WalkGuard {
  sigjmp_buf jump;
  // The walk's outermost frame. A thread made by a raw clone shares its
  // creator's thread-local storage, so it may see its creator's guard: a
  // fault counts as the walk's only when it happened on the stack below it.
  uintptr_t frame;
};

// How far below the walk's outermost frame the unwinder's own frames reach.
constexpr uintptr_t kWalkReach = 64 * 1024;

// Initial-exec TLS reads as a plain load, which is safe in a handler.
__attribute__((tls_model("initial-exec"))) thread_local WalkGuard* active_walk = nullptr;

// The return addresses of the calling thread, its caller's first. The unwinder
// is the one linked into the executable: the C library's own loads the shared
// compiler runtime with dlopen at its first use, which every start-up would pay.
// A fault inside the walk ends it with the frames it took before.
__attribute__((noinline)) int Backtrace(void** out, int max) {
  Walk walk{out, max, 0, false};
  WalkGuard guard;
  guard.frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  WalkGuard* const outer = active_walk;
  // The mask is not saved here (that would be a system call per walk): the
  // way out puts back the one of the faulting moment.
  if (sigsetjmp(guard.jump, 0) == 0) {
    active_walk = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    _Unwind_Backtrace(Step, &walk);
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  active_walk = outer;
  return static_cast<volatile Walk*>(&walk)->n;
}

}  // namespace

void LeaveFaultedCapture(const void* context) {
  WalkGuard* const walk = active_walk;
  if (walk == nullptr || context == nullptr) return;
  const auto* uc = static_cast<const ucontext_t*>(context);
  const auto sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  if (sp > walk->frame || walk->frame - sp > kWalkReach) return;
  // Out of this handler and back into the walk's frame, with the signal mask
  // of the moment the walk faulted.
  pthread_sigmask(SIG_SETMASK, &uc->uc_sigmask, nullptr);
  siglongjmp(walk->jump, 1);
}

void PrepareStackCapture() {
  // The first walk sets up the unwinder's tables, which must not happen inside
  // a handler.
  void* warm[2];
  Backtrace(warm, 2);
}

__attribute__((noinline)) int CaptureStack(uintptr_t* pcs, int max) {
  // The caller wants its own frame first. Before it comes this function's.
  constexpr int kOwnFrames = 2;
  void* raw[kMaxCapturedFrames + kOwnFrames];
  const int wanted = (max < kMaxCapturedFrames ? max : kMaxCapturedFrames) + kOwnFrames;
  const int n = Backtrace(raw, wanted);
  void* const caller = __builtin_return_address(0);
  int first = 1;
  for (int i = 0; i < n && i <= kOwnFrames; ++i) {
    if (raw[i] == caller) {
      first = i;
      break;
    }
  }
  int kept = 0;
  for (int i = first; i < n && kept < max; ++i) pcs[kept++] = reinterpret_cast<uintptr_t>(raw[i]);
  return kept;
}

int CaptureInterruptedStack(const void* context, uintptr_t* pcs, int max, bool& truncated) {
  // A handler may run with the fault signals blocked (a thread sanitizer's
  // runtime blocks every signal around the handlers it calls): a fault of the
  // walk would then end the process unheard, where it must only end the walk.
  sigset_t faults, before;
  sigemptyset(&faults);
  sigaddset(&faults, SIGSEGV);
  sigaddset(&faults, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &faults, &before);
  uintptr_t raw[kMaxCapturedFrames];
  const int n = CaptureStack(raw, kMaxCapturedFrames);
  if (sigismember(&before, SIGSEGV) == 1 || sigismember(&before, SIGBUS) == 1) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  if (max > kMaxStackFrames) max = kMaxStackFrames;
  const auto* uc = static_cast<const ucontext_t*>(context);
  const uintptr_t pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  // The unwinder walks through the handler and the kernel's signal frame
  // first; the interrupted counter is where the stack proper begins.
  int start = -1;
  for (int i = 0; i < n && start < 0; ++i) {
    if (raw[i] == pc) start = i;
  }
  int depth = 0;
  if (start < 0) {
    // It lost the interrupted frame (a jump to a bad address): keep the
    // counter, then whatever it found beyond the signal trampoline, which
    // every handler of this process shares.
    pcs[depth++] = pc;
    struct sigaction installed {};
    sigaction(SIGSEGV, nullptr, &installed);
    const auto restorer = reinterpret_cast<uintptr_t>(installed.sa_restorer);
    start = n;
    for (int i = 0; i < n; ++i) {
      if (restorer != 0 && raw[i] == restorer) {
        start = i + 1;
        break;
      }
    }
  }
  int i = start;
  for (; i < n && depth < max; ++i) pcs[depth++] = raw[i];
  truncated = i < n || n >= kMaxCapturedFrames;
  return depth;
}

std::vector<StackFrame> SymbolizeStack(const RawStack& stack) {
  // One session serves every trace of the process; loading the debug
  // information is the slow part.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  static Symbolizer symbolizer;
  std::vector<StackFrame> frames;
  for (std::size_t i = 0; i < stack.pcs.size(); ++i) {
    symbolizer.Add(stack.pcs[i], i == 0 && stack.first_exact, frames);
  }
  return frames;
}

void PrepareSymbolsInBackground() {}

}  // namespace runner::platform
