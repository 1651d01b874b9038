#pragma once
// Owners of Win32 and COM handles, and COM callbacks made from lambdas: nothing is closed or
// released by hand.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varnel::win {

using Microsoft::WRL::ComPtr;

// A kernel handle (mutex, process, thread, power request); both "none" values are empty.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.h_, nullptr));
    return *this;
  }
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void reset(HANDLE h = nullptr) {
    if (h_) ::CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

// A module loaded at run time.
class Library {
 public:
  Library() = default;
  explicit Library(HMODULE m) : m_(m) {}
  Library(Library&& other) noexcept : m_(std::exchange(other.m_, nullptr)) {}
  Library& operator=(Library&& other) noexcept {
    if (this != &other) {
      if (m_) ::FreeLibrary(m_);
      m_ = std::exchange(other.m_, nullptr);
    }
    return *this;
  }
  ~Library() {
    if (m_) ::FreeLibrary(m_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE get() const { return m_; }
  explicit operator bool() const { return m_ != nullptr; }
  // The export `name` as a function of type F, or nullptr.
  template <class F>
  F function(const char* name) const {
    return m_ ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(m_, name))) : nullptr;
  }

 private:
  HMODULE m_ = nullptr;
};

// A string the callee allocated with CoTaskMemAlloc, freed when it goes.
class CoTaskString {
 public:
  CoTaskString() = default;
  ~CoTaskString() { ::CoTaskMemFree(s_); }
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  LPWSTR* put() {
    ::CoTaskMemFree(s_);
    s_ = nullptr;
    return &s_;
  }
  const wchar_t* get() const { return s_; }
  std::wstring_view view() const { return s_ ? std::wstring_view(s_) : std::wstring_view(); }

 private:
  LPWSTR s_ = nullptr;
};

// A copy of `text` for a COM caller that frees it with CoTaskMemFree.
inline HRESULT co_task_copy(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return E_OUTOFMEMORY;
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  *out = copy;
  return S_OK;
}

// COM on this thread for as long as it lives (single-threaded apartment, as WebView2 asks).
class ComApartment {
 public:
  ComApartment() : ok_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (ok_) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  bool ok_;
};

// UTF-8 and UTF-16 for the Win32 calls; invalid input gives nullopt, never a guess.
std::optional<std::wstring> wide(std::string_view utf8);
std::optional<std::string> narrow(std::wstring_view utf16);
// As above, with U+FFFD in place of what cannot be converted: for texts shown or logged.
std::wstring wide_lossy(std::string_view utf8);
std::string narrow_lossy(std::wstring_view utf16);

// Whether the user chose dark colours for programs.
bool apps_use_dark_theme();

// The one-method handler interfaces of WebView2 (…CompletedHandler, …EventHandler), each made
// from a callable. Reference counted as COM asks; the callable goes with the last reference.
template <class Interface, class Method = decltype(&Interface::Invoke)>
class Callback;

template <class Interface, class Owner, class... Args>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;
  Callback(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (::IsEqualIID(riid, IID_IUnknown) || ::IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  ~Callback() = default;
  const IID iid_;
  Function function_;
  std::atomic<ULONG> references_{1};
};

// A new handler holding the one reference the caller passes on.
template <class Interface, class F>
ComPtr<Interface> callback(const IID& iid, F&& function) {
  ComPtr<Interface> out;
  out.Attach(new Callback<Interface>(iid, std::forward<F>(function)));
  return out;
}

// `from` as interface T, or empty.
template <class T>
ComPtr<T> query(IUnknown* from, const IID& iid) {
  ComPtr<T> out;
  if (from) from->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
  return out;
}

}  // namespace varnel::win
