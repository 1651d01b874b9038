// The installer test's helper inside Wine:
//   installer-probe shortcut FILE.lnk   prints what the shortcut holds, one "key=value" line each
//                                       in UTF-8, read through the shell's own objects
//   installer-probe hold FILE SECONDS   keeps FILE open as a running program keeps its image:
//                                       others may read and rename it, not write or delete it
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// wmain picks the mode from its arguments. For a shortcut it wraps probe in COM start-up and
// shutdown, so probe has to release its interfaces before it returns. probe loads the link, then
// sends each string it can read through print, which converts it with utf8. hold needs no COM: it
// opens the file, announces that on stdout and sleeps with the handle open. Failures end with
// status 2.
std::string utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // With a length of -1 the count includes the terminator: 1 means an empty text and 0 a failed
  // conversion, and both give an empty string.
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  // Drops the terminator that the conversion wrote. For L"ab" n is 3, and two characters remain.
  out.pop_back();
  return out;
}

void print(const char* key, const wchar_t* value) { std::printf("%s=%s\n", key, utf8(value).c_str()); }

int probe(const wchar_t* link) {
  IShellLinkW* shell_link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell_link)))) {
    std::fprintf(stderr, "no ShellLink object\n");
    return 2;
  }
  IPersistFile* file = nullptr;
  HRESULT hr = shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  // hr carries the first failure to the single check below. file stays null if the query failed,
  // hence the guard on its release. The loaded data belongs to the object behind shell_link, so it
  // outlives this interface.
  if (SUCCEEDED(hr)) hr = file->Load(link, STGM_READ);
  if (file) file->Release();
  if (FAILED(hr)) {
    std::fprintf(stderr, "cannot load the shortcut: 0x%08lX\n", static_cast<unsigned long>(hr));
    shell_link->Release();
    return 2;
  }
  wchar_t text[MAX_PATH * 2];
  int icon = 0;
  // The raw path keeps environment variables unexpanded, so the output shows what was stored. Here
  // and below, a getter that fails just leaves its line out and the status stays 0.
  if (SUCCEEDED(shell_link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) print("target", text);
  if (SUCCEEDED(shell_link->GetWorkingDirectory(text, MAX_PATH * 2))) print("working_folder", text);
  if (SUCCEEDED(shell_link->GetIconLocation(text, MAX_PATH * 2, &icon))) {
    print("icon", text);
    std::printf("icon_index=%d\n", icon);
  }
  if (SUCCEEDED(shell_link->GetDescription(text, MAX_PATH * 2))) print("description", text);
  if (SUCCEEDED(shell_link->GetArguments(text, MAX_PATH * 2))) print("arguments", text);

  IPropertyStore* store = nullptr;
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
    PROPVARIANT value;
    ::PropVariantInit(&value);
    // A property that isn't set can still be read successfully, as an empty value. Only the type
    // check makes pwszVal a valid string pointer.
    if (SUCCEEDED(store->GetValue(PKEY_AppUserModel_ID, &value)) && value.vt == VT_LPWSTR)
      print("app_id", value.pwszVal);
    ::PropVariantClear(&value);
    store->Release();
  }
  shell_link->Release();
  return 0;
}

int hold(const wchar_t* path, int seconds) {
  // Leaving out FILE_SHARE_WRITE makes another program's open for writing fail while this handle
  // lives; FILE_SHARE_DELETE is what lets the file be renamed meanwhile.
  const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open the file: %lu\n", ::GetLastError());
    return 2;
  }
  // The test starts the installer once it reads this line.
  std::printf("holding\n");
  // Output to a pipe is buffered, so without the flush the line would arrive only at exit, when
  // the file is no longer held.
  std::fflush(stdout);
  ::Sleep(static_cast<DWORD>(seconds) * 1000);
  ::CloseHandle(file);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring_view command = argc > 1 ? argv[1] : L"";
  // A hold with the wrong number of arguments falls through to the usage text. SECONDS that isn't
  // a number reads as 0, so the file is let go at once.
  if (command == L"hold" && argc == 4) return hold(argv[2], static_cast<int>(std::wcstol(argv[3], nullptr, 10)));
  if (command != L"shortcut" || argc != 3) {
    std::fprintf(stderr, "usage: installer-probe shortcut FILE.lnk | hold FILE SECONDS\n");
    return 2;
  }
  // A failed initialisation must not be paired with CoUninitialize, hence the early return.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  const int status = probe(argv[2]);
  ::CoUninitialize();
  return status;
}
