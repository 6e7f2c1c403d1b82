// SPDX-License-Identifier: MIT
// COM helpers of the Windows backend: strings the callee allocates, objects
// that count their own references, handler interfaces made from function
// objects, and asynchronous calls awaited by running the message loop.
#pragma once

#include <objbase.h>
#include <wrl/client.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/win32_util.h"

namespace platform::win32 {

using Microsoft::WRL::ComPtr;

// Text a COM call allocated with CoTaskMemAlloc, freed with the holder.
class CoText {
 public:
  CoText() = default;
  CoText(const CoText&) = delete;
  CoText& operator=(const CoText&) = delete;
  ~CoText() { CoTaskMemFree(p_); }
  LPWSTR* put() { return &p_; }
  const wchar_t* get() const { return p_; }
  std::string utf8() const { return p_ ? narrow(p_) : std::string(); }

 private:
  LPWSTR p_ = nullptr;
};

inline LPWSTR co_copy(std::wstring_view text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) {
    CopyMemory(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = L'\0';
  }
  return copy;
}

inline BOOL to_bool(bool value) { return value ? TRUE : FALSE; }

inline std::string hresult_text(const char* what, HRESULT hr) {
  return std::string(what) + ": " + error_text(static_cast<DWORD>(hr));
}

// The first failure of several calls made in order (a braced list is
// evaluated left to right).
inline HRESULT first_failure(std::initializer_list<HRESULT> results) {
  for (const HRESULT hr : results) {
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// IUnknown for an object implementing one COM interface; it deletes itself
// with its last reference.
template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

template <class Interface, class Object, class... Args>
ComPtr<Interface> make_com(Args&&... args) {
  ComPtr<Interface> object;
  object.Attach(new Object(std::forward<Args>(args)...));
  return object;
}

// A single-method handler interface (the engine's callbacks), implemented by a
// function object; the arguments are those of the interface's Invoke.
template <class Interface, class F, class Invoke = decltype(&Interface::Invoke)>
class Handler;
template <class Interface, class F, class... Args>
class Handler<Interface, F, HRESULT (Interface::*)(Args...)> final : public ComObject<Interface> {
 public:
  explicit Handler(F f) : f_(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

 private:
  F f_;
};

template <class Interface, class F>
ComPtr<Interface> make_handler(F f) {
  return make_com<Interface, Handler<Interface, F>>(std::move(f));
}

// When a wait is given up: either flag became true.
struct Abandon {
  const bool* first = nullptr;
  const bool* second = nullptr;
  bool now() const { return (first && *first) || (second && *second); }
};

// Runs the message loop until `done`. False when `abandon` became true first,
// or when the loop was told to quit (the quit is posted again for the outer loop).
inline bool pump_until(const bool& done, Abandon abandon) {
  MSG msg{};
  while (!done) {
    if (abandon.now()) return false;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// What an asynchronous call completed with.
template <class Value>
struct Completed {
  HRESULT hr = E_FAIL;
  Value value{};
};

// Starts an asynchronous call with a completion handler of interface
// `Handler` (called with an HRESULT and one value) and waits for it. Nothing
// when the wait was abandoned; a completion that comes later is dropped.
// `Value` is what is kept of the handler's value: a ComPtr, or std::monostate.
template <class HandlerInterface, class Value, class Start>
std::optional<Completed<Value>> await(Start start, Abandon abandon) {
  struct State {
    bool done = false;
    Completed<Value> result;
  };
  auto state = std::make_shared<State>();
  auto handler = make_handler<HandlerInterface>([state](HRESULT hr, auto value) {
    state->result.hr = hr;
    if constexpr (!std::is_same_v<Value, std::monostate>) state->result.value = value;
    state->done = true;
    return S_OK;
  });
  const HRESULT started = start(handler.Get());
  if (FAILED(started)) return Completed<Value>{started, {}};
  if (!pump_until(state->done, abandon)) return std::nullopt;
  return state->result;
}

}  // namespace platform::win32
