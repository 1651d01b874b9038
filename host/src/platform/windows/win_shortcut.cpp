// The Start-menu shortcut through the shell's ShellLink object and its property store.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>
#include <system_error>

#include "win_shortcut.hpp"

namespace varnel::win {

namespace {

// COM for this thread, if it is not already on: the program's window thread may have started it
// in its own apartment model, which is just as good for the ShellLink object.
class ComScope {
 public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    // S_FALSE, meaning COM was already on in this model, also succeeds and must be balanced too.
    // RPC_E_CHANGED_MODE took no reference, so uninitializing then would take away someone else's.
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// An owned interface pointer. Interfaces are asked for by their IID_ constants: MinGW's
// __uuidof does not know every shell interface.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // For calls that hand back an owned reference through a void**. A pointer already held is
  // released first, so asking again does not leak it.
  void** out() {
    reset();
    return reinterpret_cast<void**>(&p_);
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Owns one PROPVARIANT and whatever it points to. Initializing it first means the destructor may
// clear it even when nothing was ever stored.
class PropVariant {
 public:
  PropVariant() { ::PropVariantInit(&value_); }
  ~PropVariant() { ::PropVariantClear(&value_); }
  PropVariant(const PropVariant&) = delete;
  PropVariant& operator=(const PropVariant&) = delete;
  PROPVARIANT* get() { return &value_; }

 private:
  PROPVARIANT value_;
};

// The code in hexadecimal, followed by the system's own text when it has one: E_ACCESSDENIED
// starts with "0x80070005 (". An unknown code leaves the number alone.
std::wstring describe(HRESULT hr) {
  wchar_t code[16];
  ::swprintf(code, sizeof code / sizeof *code, L"0x%08lX", static_cast<unsigned long>(hr));
  std::wstring text = code;
  wchar_t* message = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the function write a LocalAlloc'ed pointer into
  // `message`, hence the cast of its address. The buffer must go back through LocalFree.
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  // System messages end in a line break, which is trimmed so the closing parenthesis stays on the
  // same line.
  if (n && message) {
    std::wstring_view m(message, n);
    while (!m.empty() && (m.back() == L'\n' || m.back() == L'\r' || m.back() == L' ')) m.remove_suffix(1);
    text += L" (";
    text += m;
    text += L")";
  }
  ::LocalFree(message);
  return text;
}

// Always answers false, so that a failing step can set the error and leave its function in one
// return statement.
bool fail(std::wstring& error, std::wstring_view what, HRESULT hr) {
  error = what;
  error += L": ";
  error += describe(hr);
  return false;
}

// A name the Start menu shows as is: no folder parts, nothing Windows refuses in a file name.
bool plain_file_name(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L".." || name.back() == L'.' || name.back() == L' ') return false;
  for (const wchar_t c : name) {
    // Refusing slashes, backslashes and colons keeps the name from leading to another folder or
    // drive once it is joined to the Programs folder.
    if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path start_menu_shortcut_path(std::wstring_view name) {
  if (!plain_file_name(name)) return {};
  PWSTR folder = nullptr;
  std::filesystem::path path;
  // KF_FLAG_CREATE makes the folder if it is not there yet. The returned string is the caller's to
  // free even after a failure, so the free below is unconditional; it accepts null.
  if (::SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_CREATE, nullptr, &folder) == S_OK) {
    path = std::filesystem::path(folder) / (std::wstring(name) + L".lnk");
  }
  ::CoTaskMemFree(folder);
  return path;
}

// Checks the input before touching COM, then fills one ShellLink object through three of its
// interfaces: IShellLinkW for the target, IPropertyStore for the app id and IPersistFile for
// writing. Nothing reaches the disk before Save, so a failure in an earlier step leaves an
// existing shortcut as it was.
bool create_start_menu_shortcut(const StartMenuShortcut& shortcut, std::wstring& error) {
  const auto link = start_menu_shortcut_path(shortcut.name);
  if (link.empty()) {
    error = L"no Start-menu folder for a shortcut named \"" + std::wstring(shortcut.name) + L"\"";
    return false;
  }
  std::error_code ec;
  // The error_code overload turns a file system error into false instead of an exception, so an
  // unreachable path is reported like a missing file.
  if (!shortcut.exe.is_absolute() || !std::filesystem::is_regular_file(shortcut.exe, ec)) {
    error = L"not a program file: " + shortcut.exe.wstring();
    return false;
  }
  if (shortcut.app_id.empty()) {
    error = L"no AppUserModelID";
    return false;
  }

  // Declared before the interface pointers, so it is destroyed after them: they must be released
  // while COM is still on.
  ComScope com;
  if (!com.usable()) return fail(error, L"CoInitializeEx", com.result());
  Com<IShellLinkW> shell_link;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell_link.out());
  if (FAILED(hr)) return fail(error, L"CoCreateInstance(ShellLink)", hr);

  const std::wstring exe = shortcut.exe.wstring();
  const std::wstring folder = shortcut.exe.parent_path().wstring();
  const std::wstring description(shortcut.description);
  if (FAILED(hr = shell_link->SetPath(exe.c_str()))) return fail(error, L"SetPath", hr);
  if (FAILED(hr = shell_link->SetWorkingDirectory(folder.c_str()))) return fail(error, L"SetWorkingDirectory", hr);
  // Index 0 is the first icon in the program file.
  if (FAILED(hr = shell_link->SetIconLocation(exe.c_str(), 0))) return fail(error, L"SetIconLocation", hr);
  if (FAILED(hr = shell_link->SetDescription(description.c_str()))) return fail(error, L"SetDescription", hr);

  Com<IPropertyStore> store;
  // The same object under another interface: properties set here belong to the link that is saved
  // below.
  if (FAILED(hr = shell_link->QueryInterface(IID_IPropertyStore, store.out()))) {
    return fail(error, L"IPropertyStore", hr);
  }
  PropVariant app_id;
  if (FAILED(hr = ::InitPropVariantFromString(std::wstring(shortcut.app_id).c_str(), app_id.get()))) {
    return fail(error, L"InitPropVariantFromString", hr);
  }
  if (FAILED(hr = store->SetValue(PKEY_AppUserModel_ID, *app_id.get())))
    return fail(error, L"SetValue(AppUserModel_ID)", hr);
  // Has to come before Save, or the app id might not be in the written file.
  if (FAILED(hr = store->Commit())) return fail(error, L"IPropertyStore::Commit", hr);

  Com<IPersistFile> file;
  if (FAILED(hr = shell_link->QueryInterface(IID_IPersistFile, file.out()))) return fail(error, L"IPersistFile", hr);
  // Save replaces an existing file of that name, which is how a shortcut gets rewritten. The
  // notification after it tells the shell to show the change.
  if (FAILED(hr = file->Save(link.c_str(), TRUE))) return fail(error, L"saving " + link.wstring(), hr);
  ::SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, link.c_str(), nullptr);
  return true;
}

bool remove_start_menu_shortcut(std::wstring_view name, std::wstring& error) {
  const auto link = start_menu_shortcut_path(name);
  if (link.empty()) {
    error = L"no Start-menu folder for a shortcut named \"" + std::wstring(name) + L"\"";
    return false;
  }
  if (::DeleteFileW(link.c_str())) {
    ::SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW, link.c_str(), nullptr);
    return true;
  }
  // Read at once, before another call can overwrite it.
  const DWORD code = ::GetLastError();
  // A missing file or folder already is the wanted result, so removing twice succeeds both times.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
  // Wraps the Win32 code as an HRESULT so that fail can describe it: 5 becomes 0x80070005.
  return fail(error, L"deleting " + link.wstring(), HRESULT_FROM_WIN32(code));
}

}  // namespace varnel::win
