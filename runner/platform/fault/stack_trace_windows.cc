// Capture by walking the x64 unwind tables (the same walk serves the calling
// thread, an exception's context and a suspended thread), symbolize with
// DbgHelp: function names from the image's symbols, file and line from its
// debug information where the DbgHelp in use can read it.
#include "runner/platform/fault/stack_trace_windows.h"

#include <dbghelp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/fault/symbol_names.h"
#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/process/wide_text_windows.h"

// DbgHelp's calls for inlined frames, which this toolchain's header lacks.
extern "C" {
DWORD WINAPI SymAddrIncludeInlineTrace(HANDLE process, DWORD64 address);
BOOL WINAPI SymQueryInlineTrace(HANDLE process, DWORD64 start_address, DWORD start_context,
                                DWORD64 start_return_address, DWORD64 current_address,
                                LPDWORD current_context, LPDWORD current_frame_index);
BOOL WINAPI SymFromInlineContext(HANDLE process, DWORD64 address, ULONG inline_context,
                                 PDWORD64 displacement, PSYMBOL_INFO symbol);
BOOL WINAPI SymGetLineFromInlineContext(HANDLE process, DWORD64 address, ULONG inline_context,
                                        DWORD64 module_base, PDWORD displacement,
                                        PIMAGEHLP_LINE64 line);
}

namespace runner::platform {
namespace {

std::string BaseName(const char* path) {
  std::string name = path;
  if (std::size_t cut = name.find_last_of("\\/"); cut != std::string::npos) name.erase(0, cut + 1);
  return name;
}

// The function symbols of a PE image's COFF symbol table, which the linker
// keeps unless the image is stripped: mangled names, so they carry namespaces
// and parameters, and they cover the statically linked runtime too, which has
// no debug information. DbgHelp names only what its debug formats describe.
// The file is mapped, not read: the table sits at its end, past the debug
// information, and only its pages are touched.
class CoffSymbols {
 public:
  CoffSymbols(const wchar_t* path, uintptr_t base) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    HANDLE mapping = nullptr;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
      mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    }
    CloseHandle(file);
    if (mapping == nullptr) return;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (view == nullptr) return;
    Load({static_cast<const unsigned char*>(view), static_cast<std::size_t>(size.QuadPart)}, base);
    UnmapViewOfFile(view);
  }

  // The name of the function that holds `address`, mangled; empty if none.
  // The table has no sizes: the nearest symbol below counts only when it is
  // not below `floor`, the start of the code that holds the address.
  std::string NameAt(uintptr_t address, uintptr_t floor) const {
    auto after = std::upper_bound(
        symbols_.begin(), symbols_.end(), address,
        [](uintptr_t a, const std::pair<uintptr_t, std::string>& s) { return a < s.first; });
    if (after == symbols_.begin() || std::prev(after)->first < floor) return {};
    return std::prev(after)->second;
  }

 private:
  void Load(std::span<const unsigned char> image, uintptr_t base) {
    const auto read = [&](std::size_t offset, auto& out) {
      if (offset > image.size() || image.size() - offset < sizeof out) return false;
      std::memcpy(&out, image.data() + offset, sizeof out);
      return true;
    };
    IMAGE_DOS_HEADER dos;
    IMAGE_FILE_HEADER header;
    if (!read(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return;
    const std::size_t file_header = static_cast<std::size_t>(dos.e_lfanew) + sizeof(DWORD);
    if (!read(file_header, header) || header.PointerToSymbolTable == 0) return;
    std::vector<IMAGE_SECTION_HEADER> sections(header.NumberOfSections);
    const std::size_t section_table =
        file_header + sizeof(IMAGE_FILE_HEADER) + header.SizeOfOptionalHeader;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (!read(section_table + i * sizeof(IMAGE_SECTION_HEADER), sections[i])) return;
    }
    const std::size_t table = header.PointerToSymbolTable;
    const std::size_t strings = table + std::size_t{header.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
    for (std::size_t i = 0; i < header.NumberOfSymbols; ++i) {
      IMAGE_SYMBOL symbol;
      if (!read(table + i * IMAGE_SIZEOF_SYMBOL, symbol)) break;
      i += symbol.NumberOfAuxSymbols;
      const bool function = ISFCN(symbol.Type);
      if (!function || symbol.SectionNumber <= 0 ||
          static_cast<std::size_t>(symbol.SectionNumber) > sections.size()) {
        continue;
      }
      std::string name;
      if (symbol.N.Name.Short != 0) {
        const char* p = reinterpret_cast<const char*>(symbol.N.ShortName);
        name.assign(p, strnlen(p, sizeof symbol.N.ShortName));
      } else {
        const std::size_t at = strings + symbol.N.Name.Long;
        if (at >= image.size()) continue;
        const char* p = reinterpret_cast<const char*>(image.data() + at);
        name.assign(p, strnlen(p, image.size() - at));
      }
      const uintptr_t address =
          base + sections[symbol.SectionNumber - 1].VirtualAddress + symbol.Value;
      symbols_.emplace_back(address, std::move(name));
    }
    std::sort(symbols_.begin(), symbols_.end());
  }

  std::vector<std::pair<uintptr_t, std::string>> symbols_;
};

// The headers of a loaded image, as the loader mapped them; null when they do
// not read as a PE image.
const IMAGE_NT_HEADERS* ImageHeaders(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
}

// The exported function that holds `address`, by the same rule as
// CoffSymbols::NameAt: what is left to name a system image by when its file
// carries no symbol table.
std::string ExportNameAt(HMODULE module, uintptr_t address, uintptr_t floor) {
  const IMAGE_NT_HEADERS* nt = ImageHeaders(module);
  if (nt == nullptr) return {};
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0 || directory.Size == 0) return {};
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  const uintptr_t rva = address - reinterpret_cast<uintptr_t>(module);
  DWORD best = 0;
  const char* name = nullptr;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (ordinals[i] >= exports->NumberOfFunctions) continue;
    const DWORD at = functions[ordinals[i]];
    // A forwarder names code in another image.
    if (at >= directory.VirtualAddress && at - directory.VirtualAddress < directory.Size) continue;
    if (at > rva || at < best || reinterpret_cast<uintptr_t>(module) + at < floor) continue;
    best = at;
    name = reinterpret_cast<const char*>(base + names[i]);
  }
  return name != nullptr ? name : "";
}

// What naming frames needs of one loaded image, gathered at its first frame.
struct ModuleSymbols {
  std::string base_name;
  std::unique_ptr<CoffSymbols> coff;
  // The system's own images are named from their symbol tables or exports
  // alone. Their debug information, where a system ships it (Wine does), is
  // not the program's: reading it would take DbgHelp a good part of a second
  // per image, at report time, for the lines of the system's own build.
  bool system = false;
  bool in_dbghelp = false;  // DbgHelp knows the image: its lines and inlined calls
};

bool IsSystemPath(std::wstring_view path) {
  wchar_t windows[MAX_PATH];
  const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || path.size() <= n) return false;
  const wchar_t after = path[n];
  return (after == L'\\' || after == L'/' || windows[n - 1] == L'\\') &&
         CompareStringOrdinal(path.data(), static_cast<int>(n), windows, static_cast<int>(n),
                              TRUE) == CSTR_EQUAL;
}

class Symbolizer {
 public:
  // DbgHelp is told of each image when a frame first needs it, not of the
  // whole process at once: taking in every loaded module is most of what
  // setting it up costs.
  Symbolizer() : process_(GetCurrentProcess()) {
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS |
                  SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS);
    ready_ = SymInitialize(process_, nullptr, FALSE) != FALSE;
  }
  Symbolizer(const Symbolizer&) = delete;
  Symbolizer& operator=(const Symbolizer&) = delete;

  // Reads what the image of `module` needs for its frames now, so that the
  // frames that come later are named without that wait.
  void Prepare(HMODULE module) {
    ModuleSymbols& symbols = Module(module);
    if (!symbols.in_dbghelp) return;
    // The first query makes DbgHelp read the image's debug information.
    IMAGEHLP_LINE64 line{};
    line.SizeOfStruct = sizeof line;
    DWORD displacement = 0;
    SymGetLineFromAddr64(process_, reinterpret_cast<DWORD64>(module), &displacement, &line);
  }

  // The frames of one counter: a frame for each call inlined there, innermost
  // first, then the function that holds them all.
  void Add(uintptr_t pc, bool exact, std::vector<StackFrame>& frames) {
    StackFrame frame;
    frame.pc = pc;
    // A return address points past its call, possibly into the next line.
    const DWORD64 at = exact || pc == 0 ? pc : pc - 1;
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(at), &module)) {
      module = nullptr;
    }
    if (module == nullptr) {
      frames.push_back(std::move(frame));
      return;
    }
    ModuleSymbols& symbols = Module(module);
    frame.module = symbols.base_name;
    frame.module_offset = pc - reinterpret_cast<uintptr_t>(module);
    // The unwind tables tell where the function that holds the address
    // starts (leaf functions have no entry: any symbol below will do).
    DWORD64 image_base = 0;
    uintptr_t floor = 0;
    if (PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(at, &image_base, nullptr)) {
      floor = static_cast<uintptr_t>(image_base + entry->BeginAddress);
    }
    frame.function =
        DemangleSymbol(symbols.coff->NameAt(static_cast<uintptr_t>(at), floor).c_str());
    if (frame.function.empty() && symbols.system) {
      frame.function =
          DemangleSymbol(ExportNameAt(module, static_cast<uintptr_t>(at), floor).c_str());
    }
    if (!symbols.in_dbghelp) {
      frames.push_back(std::move(frame));
      return;
    }

    alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + kMaxName];
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = kMaxName;
    DWORD64 displacement = 0;
    if (frame.function.empty() && SymFromAddr(process_, at, &displacement, symbol)) {
      frame.function = DemangleSymbol(std::string(symbol->Name, symbol->NameLen).c_str());
    }
    IMAGEHLP_LINE64 line{};
    line.SizeOfStruct = sizeof line;
    DWORD line_displacement = 0;
    if (SymGetLineFromAddr64(process_, at, &line_displacement, &line) && line.FileName != nullptr) {
      frame.file = line.FileName;
      frame.line = static_cast<int>(line.LineNumber);
    }
    AddInlined(at, frame, frames);
    frames.push_back(std::move(frame));
  }

 private:
  ModuleSymbols& Module(HMODULE module) {
    auto [known, added] = modules_.try_emplace(module);
    ModuleSymbols& symbols = known->second;
    if (!added) return symbols;
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    const bool named = n > 0 && n < MAX_PATH;
    if (named) symbols.base_name = BaseName(Utf8FromWide({path, n}).c_str());
    symbols.coff =
        std::make_unique<CoffSymbols>(named ? path : L"", reinterpret_cast<uintptr_t>(module));
    symbols.system = named && IsSystemPath({path, n});
    const IMAGE_NT_HEADERS* nt = ImageHeaders(module);
    if (ready_ && named && !symbols.system && nt != nullptr) {
      const DWORD64 base = reinterpret_cast<DWORD64>(module);
      // 0 with no error: DbgHelp knew the image already.
      symbols.in_dbghelp = SymLoadModuleExW(process_, nullptr, path, nullptr, base,
                                            nt->OptionalHeader.SizeOfImage, nullptr, 0) != 0 ||
                           GetLastError() == ERROR_SUCCESS;
    }
    return symbols;
  }

  // Each call inlined at `at` becomes a frame at the current position; the
  // position then moves to its call site, in the frame that holds it.
  void AddInlined(DWORD64 at, StackFrame& outer, std::vector<StackFrame>& frames) {
    const DWORD depth = SymAddrIncludeInlineTrace(process_, at);
    if (depth == 0) return;
    DWORD context = 0;
    DWORD frame_index = 0;
    if (!SymQueryInlineTrace(process_, at, 0, at, at, &context, &frame_index)) return;
    alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + kMaxName];
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
    std::string file = outer.file;
    int line_number = outer.line;
    for (DWORD i = 0; i < depth; ++i) {
      symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
      symbol->MaxNameLen = kMaxName;
      DWORD64 displacement = 0;
      StackFrame inlined{outer.pc, "", file, line_number, true, outer.module, outer.module_offset};
      if (SymFromInlineContext(process_, at, context + i, &displacement, symbol)) {
        inlined.function = DemangleSymbol(std::string(symbol->Name, symbol->NameLen).c_str());
      }
      frames.push_back(std::move(inlined));
      // The position in the next frame out: where this call stands.
      IMAGEHLP_LINE64 line{};
      line.SizeOfStruct = sizeof line;
      DWORD line_displacement = 0;
      if (SymGetLineFromInlineContext(process_, at, context + i + 1, 0, &line_displacement,
                                      &line) &&
          line.FileName != nullptr) {
        file = line.FileName;
        line_number = static_cast<int>(line.LineNumber);
      }
    }
    outer.file = file;
    outer.line = line_number;
  }

  static constexpr DWORD kMaxName = 1024;
  HANDLE process_;
  bool ready_ = false;
  std::map<HMODULE, ModuleSymbols> modules_;
};

}  // namespace

namespace {

// A walk in progress on the calling thread, which a fault inside it leaves
// (LeaveFaultedCapture): unwind information read against a bad stack pointer
// or frame register reads where nothing is mapped.
struct WalkGuard {
  void* jump[5];       // __builtin_setjmp's
  uintptr_t frame;     // the walk's outermost frame: its faults happen below it
  volatile int taken;  // counters written so far
};

// How far below the walk's outermost frame the system's unwinder reaches.
constexpr uintptr_t kWalkReach = 64 * 1024;

// Plain Windows TLS: the C++ thread_local of this toolchain may allocate on a
// thread's first use, which an exception handler must not.
DWORD walk_tls = TLS_OUT_OF_INDEXES;
INIT_ONCE walk_tls_once = INIT_ONCE_STATIC_INIT;

void EnsureWalkTls() {
  InitOnceExecuteOnce(
      &walk_tls_once,
      [](PINIT_ONCE, PVOID, PVOID*) -> BOOL {
        walk_tls = TlsAlloc();
        return TRUE;
      },
      nullptr, nullptr);
}

void WalkFrames(CONTEXT& context, uintptr_t stack_low, uintptr_t stack_high, uintptr_t* pcs,
                int max, volatile int& n) {
  while (n < max) {
    const DWORD64 pc = context.Rip;
    if (pc == 0) break;
    pcs[n] = static_cast<uintptr_t>(pc);
    n = n + 1;
    const DWORD64 sp = context.Rsp;
    if (sp < stack_low || sp + sizeof(DWORD64) > stack_high) break;
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(pc, &image_base, nullptr);
    if (function == nullptr) {
      // A leaf function, or a jump to an address outside any image: the
      // return address is on top of the stack.
      context.Rip = *reinterpret_cast<const DWORD64*>(sp);
      context.Rsp = sp + sizeof(DWORD64);
    } else {
      void* handler_data = nullptr;
      DWORD64 establisher = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, pc, function, &context, &handler_data,
                       &establisher, nullptr);
    }
    // The stack only grows back towards its base as frames are left; anything
    // else is a corrupt frame, where the walk must stop.
    if (context.Rsp <= sp) break;
  }
}

}  // namespace

__attribute__((noinline)) int WalkStack(CONTEXT& context, uintptr_t stack_low, uintptr_t stack_high,
                                        uintptr_t* pcs, int max) {
  EnsureWalkTls();
  WalkGuard guard;
  guard.frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  guard.taken = 0;
  void* const outer = walk_tls != TLS_OUT_OF_INDEXES ? TlsGetValue(walk_tls) : nullptr;
  if (__builtin_setjmp(guard.jump) == 0) {
    if (walk_tls != TLS_OUT_OF_INDEXES) TlsSetValue(walk_tls, &guard);
    WalkFrames(context, stack_low, stack_high, pcs, max, guard.taken);
  }
  if (walk_tls != TLS_OUT_OF_INDEXES) TlsSetValue(walk_tls, outer);
  return guard.taken;
}

void LeaveFaultedCapture(const void* context) {
  if (walk_tls == TLS_OUT_OF_INDEXES || context == nullptr) return;
  auto* walk = static_cast<WalkGuard*>(TlsGetValue(walk_tls));
  if (walk == nullptr) return;
  const auto sp = static_cast<uintptr_t>(static_cast<const CONTEXT*>(context)->Rsp);
  if (sp > walk->frame || walk->frame - sp > kWalkReach) return;
  __builtin_longjmp(walk->jump, 1);
}

std::size_t CopyStackOfThread(HANDLE thread, uintptr_t stack_high, CONTEXT& context,
                              unsigned char* buffer, std::size_t size) {
  std::size_t n = 0;
  std::memset(&context, 0, sizeof context);
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return 0;
  context.ContextFlags = CONTEXT_FULL;
  if (GetThreadContext(thread, &context) && context.Rsp < stack_high) {
    n = std::min<std::size_t>(stack_high - static_cast<uintptr_t>(context.Rsp), size);
    std::memcpy(buffer, reinterpret_cast<const void*>(context.Rsp), n);
  }
  ResumeThread(thread);
  if (n == 0) return 0;
  const uintptr_t from = static_cast<uintptr_t>(context.Rsp);
  const uintptr_t to = reinterpret_cast<uintptr_t>(buffer);
  const auto relocate = [&](DWORD64& value) {
    if (value >= from && value < from + n) value = value - from + to;
  };
  for (std::size_t at = 0; at + sizeof(DWORD64) <= n; at += sizeof(DWORD64)) {
    DWORD64 word;
    std::memcpy(&word, buffer + at, sizeof word);
    relocate(word);
    std::memcpy(buffer + at, &word, sizeof word);
  }
  for (DWORD64* r : {&context.Rsp, &context.Rbp, &context.Rbx, &context.Rsi, &context.Rdi,
                     &context.R12, &context.R13, &context.R14, &context.R15}) {
    relocate(*r);
  }
  return n;
}

int CaptureStackOfThread(HANDLE thread, uintptr_t stack_high, unsigned char* buffer,
                         std::size_t size, uintptr_t* pcs, int max) {
  CONTEXT context;
  const std::size_t n = CopyStackOfThread(thread, stack_high, context, buffer, size);
  if (n == 0) return 0;
  const uintptr_t base = reinterpret_cast<uintptr_t>(buffer);
  return WalkStack(context, base, base + n, pcs, max);
}

void CurrentStackLimits(uintptr_t& low, uintptr_t& high) {
  ULONG_PTR l = 0, h = 0;
  GetCurrentThreadStackLimits(&l, &h);
  low = static_cast<uintptr_t>(l);
  high = static_cast<uintptr_t>(h);
}

void PrepareStackCapture() {
  // Nothing to load: the unwind tables are part of each image. Symbols are
  // loaded on first use, in a normal context.
}

__attribute__((noinline)) int CaptureStack(uintptr_t* pcs, int max) {
  if (max > kMaxCapturedFrames) max = kMaxCapturedFrames;
  CONTEXT context;
  RtlCaptureContext(&context);
  uintptr_t low = 0, high = 0;
  CurrentStackLimits(low, high);
  // The walk's first counter is this function; the caller wants its own first.
  uintptr_t raw[kMaxCapturedFrames + 1];
  const int n = WalkStack(context, low, high, raw, max + 1);
  int kept = 0;
  for (int i = 1; i < n; ++i) pcs[kept++] = raw[i];
  return kept;
}

namespace {

// DbgHelp is single-threaded; one session serves every trace of the process.
std::mutex symbols_mutex;

Symbolizer& TheSymbolizer() {
  static Symbolizer symbolizer;
  return symbolizer;
}

}  // namespace

std::vector<StackFrame> SymbolizeStack(const RawStack& stack) {
  std::lock_guard lock(symbols_mutex);
  Symbolizer& symbolizer = TheSymbolizer();
  std::vector<StackFrame> frames;
  for (std::size_t i = 0; i < stack.pcs.size(); ++i) {
    symbolizer.Add(stack.pcs[i], i == 0 && stack.first_exact, frames);
  }
  return frames;
}

// Most of a report's time goes on DbgHelp reading the executable's debug
// information, at its first frame there. Done beforehand, on a thread of its
// own, it costs the run nothing it waits for. A report that comes first waits
// on the lock as it would have waited for the reading itself, under the same
// patience, after which it goes out without names.
void PrepareSymbolsInBackground() {
  static std::once_flag once;
  std::call_once(once, [] {
    StartRunnerThread("symbols", Traced::kNo, [] {
      std::lock_guard lock(symbols_mutex);
      TheSymbolizer().Prepare(GetModuleHandleW(nullptr));
    }).detach();
  });
}

}  // namespace runner::platform
