// The reference count of every hand-written COM object: AddRef, Release and a QueryInterface
// for the one interface the object has. Header-only, so the Windows build, which builds none
// of the stand-in, uses it too.
#ifndef PLATFORM_PORTABLE_REF_COUNTED_H
#define PLATFORM_PORTABLE_REF_COUNTED_H

#include "platform/win32.h"

#include <atomic>

// An object implementing `Interface`, deleted when its last reference is released. The count
// starts at 1, the reference its creator holds, and is atomic: a proxy may be released on any
// thread.
template <typename Interface>
class RefCounted : public Interface {
 public:
  RefCounted(const RefCounted &) = delete;
  RefCounted &operator=(const RefCounted &) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

  // QueryInterface for IUnknown and `iid`, the object's own interface.
  HRESULT QueryAs(REFIID riid, REFIID iid, void **ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != iid) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<Interface *>(this);
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

#endif  // PLATFORM_PORTABLE_REF_COUNTED_H
