#pragma once
// Owning handles for GLib's reference-counted and g_free'd values, so a reference is given back
// on every path out of a scope, an early return included.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace varnel {

// One reference to a GObject (or any type g_object_unref takes).
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (what a *_new() or a transfer-full getter answers).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Takes a reference of its own to an object someone else owns.
  static GObjectPtr ref(T* object) { return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to a call that takes ownership.
  T* release() { return std::exchange(object_, nullptr); }
  void reset(T* object = nullptr) {
    if (T* old = std::exchange(object_, object)) g_object_unref(old);
  }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

template <typename T>
GObjectPtr<T> adopt_object(T* object) {
  return GObjectPtr<T>::adopt(object);
}

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// An owned value handed to a GLib asynchronous call as its user data, and taken back by the
// callback, which then owns it on every path.
template <typename T>
gpointer to_user_data(std::unique_ptr<T> value) {
  return value.release();
}
template <typename T>
std::unique_ptr<T> from_user_data(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

}  // namespace varnel
