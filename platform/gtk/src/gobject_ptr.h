// SPDX-License-Identifier: MIT
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace platform::gtk {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    GObjectPtr(std::move(other)).swap(*this);
    return *this;
  }
  ~GObjectPtr() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* object) {
    GObjectPtr ptr;
    ptr.object_ = object;
    return ptr;
  }
  // Adds a reference of our own, sinking a floating one.
  static GObjectPtr retain(T* object) {
    if (object != nullptr) g_object_ref_sink(object);
    return adopt(object);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void swap(GObjectPtr& other) noexcept { std::swap(object_, other.object_); }

 private:
  T* object_ = nullptr;
};

// Owns a GLib value that is not a GObject (boxed types, strings, errors).
template <auto Free>
struct GlibFree {
  template <class T>
  void operator()(T* value) const noexcept {
    Free(value);
  }
};
template <class T, auto Free>
using GlibPtr = std::unique_ptr<T, GlibFree<Free>>;

using GBytesPtr = GlibPtr<GBytes, g_bytes_unref>;
using GErrorPtr = GlibPtr<GError, g_error_free>;
using GCharPtr = GlibPtr<gchar, g_free>;

}  // namespace platform::gtk
