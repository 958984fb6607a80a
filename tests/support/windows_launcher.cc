// Starts a Windows program with its standard output taken away, for the fault
// cases run under Wine, where the parent that sets up a POSIX descriptor cannot
// do it: Wine itself needs descriptor 1 while it starts.
//   faults_launcher.exe closed|full|broken-pipe|pipe PROGRAM [ARGS...]
// Standard input and error are passed through (and output too, with "pipe");
// the launcher waits for the program and ends with its exit code. Its own
// failures end it with 126. In an argument, "{U+XXXX}" stands for that UTF-16
// code unit: an unpaired surrogate, which a Windows command line may hold, has
// no UTF-8 form that a POSIX parent could pass.
#include <windows.h>
// Needs what windows.h defines first.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr UINT kCannotLaunch = 126;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "faults_launcher: %s (error %lu)\n", what, GetLastError());
  std::fflush(stderr);
  ExitProcess(kCannotLaunch);
}

// One argument as the C runtime's command-line reader takes it back:
// backslashes are literal except before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // And before the closing quote.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// A Unix path is what the Linux side knows; under Wine, Wine names its DOS
// form. Elsewhere the path is taken as given.
std::wstring ProgramPath(const wchar_t* given) {
  using DosName = WCHAR* (*)(const char*);
  const auto dos_name = reinterpret_cast<DosName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (dos_name == nullptr || given[0] != L'/') return given;
  std::string unix_path;
  for (const wchar_t* c = given; *c != 0; ++c) {
    if (*c > 0x7f) return given;  // the paths of the build tree are ASCII
    unix_path += static_cast<char>(*c);
  }
  WCHAR* dos = dos_name(unix_path.c_str());
  if (dos == nullptr) return given;
  std::wstring path = dos;
  HeapFree(GetProcessHeap(), 0, dos);
  return path;
}

HANDLE Inheritable(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return handle;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// What the program gets as standard output, made inheritable; null for none.
HANDLE Output(const wchar_t* mode) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (std::wcscmp(mode, L"closed") == 0) return nullptr;
  if (std::wcscmp(mode, L"pipe") == 0) return Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
  if (std::wcscmp(mode, L"full") == 0) {
    // The Linux device, through the drive that Wine maps to the root: every
    // write fails for want of space, as on Linux.
    HANDLE full = CreateFileW(ProgramPath(L"/dev/full").c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (full == INVALID_HANDLE_VALUE) Fail("cannot open /dev/full");
    return full;
  }
  if (std::wcscmp(mode, L"broken-pipe") == 0) {
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) Fail("cannot make a pipe");
    // Gone before the program starts, as a reader that quit.
    CloseHandle(read_end);
    return write_end;
  }
  SetLastError(0);
  Fail("unknown output mode");
}

// Replaces each "{U+XXXX}" (four hexadecimal digits) by that code unit.
std::wstring CodeUnits(const std::wstring& arg) {
  std::wstring out;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (arg.compare(i, 3, L"{U+") == 0 && i + 7 < arg.size() && arg[i + 7] == L'}') {
      out += static_cast<wchar_t>(std::wcstoul(arg.substr(i + 3, 4).c_str(), nullptr, 16));
      i += 7;
    } else {
      out += arg[i];
    }
  }
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 3) {
    SetLastError(0);
    Fail("usage: faults_launcher closed|full|broken-pipe|pipe PROGRAM [ARGS...]");
  }
  const std::wstring program = ProgramPath(argv[2]);
  std::wstring line;
  AppendQuoted(line, program);
  for (int i = 3; i < argc; ++i) {
    line += L' ';
    AppendQuoted(line, CodeUnits(argv[i]));
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(GetStdHandle(STD_INPUT_HANDLE));
  startup.hStdOutput = Output(argv[1]);
  startup.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    Fail("cannot start the program");
  }
  // The program holds its own copies; the pipe's write end must not outlive it
  // here.
  if (startup.hStdOutput != nullptr) CloseHandle(startup.hStdOutput);
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = kCannotLaunch;
  if (!GetExitCodeProcess(process.hProcess, &code)) Fail("cannot read the exit code");
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
