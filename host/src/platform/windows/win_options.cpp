/*
 * Builds the options object that WebView2 reads when it creates its environment: browser switches,
 * language, target runtime version and one custom URL scheme. Both classes are hand-written COM
 * objects that share a reference count through Unknown and start out holding the defaults.
 * make_environment_options makes the scheme registration first, hands it to the options object and
 * returns that as its basic interface. WebView2 then finds the scheme through QueryInterface for
 * the extended interface and reads the values with the getters, which hand out copies or counted
 * references.
 */
#include "win_options.hpp"

#include <atomic>
#include <vector>

namespace varnel::win {

namespace {

// The runtime version the SDK was built for, read from the SDK's own header by the build.
#ifndef VARNEL_WEBVIEW2_TARGET_VERSION
#error "the build names the SDK's target runtime version"
#endif

// IUnknown for an object of one or more interfaces.
template <class Self>
class Unknown {
 protected:
  // Private inheritance hides these two, so each class forwards its own AddRef and Release to
  // them.
  ULONG add_reference() { return ++references_; }
  ULONG release_reference() {
    // The result of this one atomic decrement decides the deletion. Reading references_ again
    // could see another thread's release, or memory already freed.
    const ULONG left = --references_;
    // The cast to Self makes the right destructor run, as Unknown has no virtual one.
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 private:
  // Starts at 1: the creator already owns a reference and must take it over with Attach, without a
  // further AddRef.
  std::atomic<ULONG> references_{1};
};

// Describes one custom scheme to WebView2: its name, the origins that may request it, and how its
// URLs are treated.
class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration, private Unknown<SchemeRegistration> {
 public:
  SchemeRegistration(std::wstring scheme, std::wstring origin) : scheme_(std::move(scheme)) {
    allowed_origins_.push_back(std::move(origin));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (::IsEqualIID(riid, IID_IUnknown) || ::IsEqualIID(riid, IID_ICoreWebView2CustomSchemeRegistration)) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return co_task_copy(scheme_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    if (!secure) return E_POINTER;
    *secure = treat_as_secure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) override {
    treat_as_secure_ = secure;
    return S_OK;
  }
  // The array and its strings pass to the caller, who frees them with CoTaskMemFree. The outputs
  // are filled only after the last copy succeeds, so a failure leaves 0 and null.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    if (allowed_origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(::CoTaskMemAlloc(allowed_origins_.size() * sizeof(LPWSTR)));
    if (!list) return E_OUTOFMEMORY;
    for (size_t i = 0; i < allowed_origins_.size(); ++i) {
      if (FAILED(co_task_copy(allowed_origins_[i], &list[i]))) {
        // Undoes the copies made so far: a failure at i = 2 frees list[0] and list[1], then the
        // array.
        for (size_t j = 0; j < i; ++j) ::CoTaskMemFree(list[j]);
        ::CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(allowed_origins_.size());
    *origins = list;
    return S_OK;
  }
  // Replaces the whole list with copies of the strings. A count of 0 empties it, and origins may
  // then be null.
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count && !origins) return E_POINTER;
    allowed_origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    if (!has) return E_POINTER;
    *has = has_authority_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL has) override {
    has_authority_ = has;
    return S_OK;
  }

 private:
  // Lets release_reference reach the private destructor, which keeps other code from deleting the
  // object or placing it on the stack.
  friend class Unknown<SchemeRegistration>;
  ~SchemeRegistration() = default;
  std::wstring scheme_;
  std::vector<std::wstring> allowed_origins_;
  // Pages of the scheme count as a secure context, as https pages do.
  BOOL treat_as_secure_ = TRUE;
  BOOL has_authority_ = TRUE;
};

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4,
                                 private Unknown<EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(ComPtr<ICoreWebView2CustomSchemeRegistration> scheme) {
    schemes_.push_back(std::move(scheme));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // There are two IUnknown bases here. COM identity needs the same pointer for every IUnknown
    // query, so the first interface always answers.
    if (::IsEqualIID(riid, IID_IUnknown) || ::IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (::IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // One call serves both branches, since both interfaces share the one count.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return co_task_copy(arguments_, value);
  }
  // Replaces the default switches rather than adding to them, timer switches included. Null is
  // stored as empty, because a wstring can't be built from a null pointer.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_task_copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_task_copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  // Accepts the value without keeping it: the getter answers FALSE whatever was put.
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE
  GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations) return E_POINTER;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!list) return E_OUTOFMEMORY;
    for (size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i].Get();
      // The caller gets its own reference to each registration and releases it, besides freeing
      // the array.
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count && !registrations) return E_POINTER;
    // Each ComPtr takes its own reference, and the registrations held before are released.
    schemes_.assign(registrations, registrations + count);
    return S_OK;
  }

 private:
  friend class Unknown<EnvironmentOptions>;
  ~EnvironmentOptions() = default;
  // The page times the round's alerts itself: a hidden, minimized or covered window must not slow
  // its timers (Chromium otherwise lets them run about once a second, and after five minutes
  // once a minute).
  std::wstring arguments_ =
      L"--disable-background-timer-throttling --disable-renderer-backgrounding "
      L"--disable-backgrounding-occluded-windows "
      L"--disable-features=CalculateNativeWinOcclusion,IntensiveWakeUpThrottling";
  // Used for the browser's own menus and dialogs and for the Accept-Language header.
  std::wstring language_ = L"ja-JP";
  std::wstring target_version_ = VARNEL_WEBVIEW2_TARGET_VERSION;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& scheme, const std::string& origin) {
  ComPtr<ICoreWebView2CustomSchemeRegistration> registration;
  // Attach keeps the count at the 1 it was created with. Plain assignment would raise it to 2, and
  // the object would never be freed.
  registration.Attach(new SchemeRegistration(wide_lossy(scheme), wide_lossy(origin)));
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  // The registration's single reference moves into the options object, which from then on keeps it
  // alive.
  options.Attach(static_cast<ICoreWebView2EnvironmentOptions*>(new EnvironmentOptions(std::move(registration))));
  return options;
}

}  // namespace varnel::win
