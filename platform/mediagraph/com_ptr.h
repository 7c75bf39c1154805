// Reference helpers, the same on both sides: they only call AddRef and
// Release, whichever IUnknown stands behind T. Included at the end of the
// side's com.h, which supplies HRESULT and S_OK.
#pragma once

#include <cstddef>
#include <utility>

namespace mg {

// Releases on scope exit.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns.
  static ComPtr Attach(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }
  void Reset() {
    // Cleared before the release, which may reach code that looks at it.
    T* p = p_;
    p_ = nullptr;
    if (p) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what it holds and hands its slot out.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// Hands out `obj` as the interface it was asked for.
template <class I, class T>
HRESULT HandOut(T* obj, void** ppv) {
  *ppv = static_cast<I*>(obj);
  obj->AddRef();
  return S_OK;
}

}  // namespace mg
