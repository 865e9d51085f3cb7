// The shared reference count: deleted at the last Release, and QueryInterface for IUnknown and
// the object's own interface only.
#include "platform/portable/ref_counted.h"

#include <gtest/gtest.h>

namespace {

// Objects now alive: raised by the constructor and lowered by the destructor, so the tests can see
// the moment of deletion without touching freed memory.
int g_alive = 0;

// The private destructor keeps the object off the stack and out of reach of a direct delete, so
// that it ends through Release.
class Counted final : public RefCounted<IClassFactory> {
 public:
  Counted() { g_alive++; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    return QueryAs(riid, IID_IClassFactory, ppv);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *, REFIID, void **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ~Counted() override { g_alive--; }
};

// A new object already holds one reference, that of its creator, so the first AddRef returns 2.
TEST(RefCounted, DeletedAtTheLastRelease) {
  Counted *c = new Counted();
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(c->AddRef(), 2u);
  EXPECT_EQ(c->Release(), 1u);
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(c->Release(), 0u);
  EXPECT_EQ(g_alive, 0);
}

TEST(RefCounted, QueryInterfaceForItsOwnInterfaceOnly) {
  Counted *c = new Counted();
  // A non-null start shows that a refused interface clears the caller's pointer.
  void *p = reinterpret_cast<void *>(1);
  EXPECT_EQ(c->QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(c->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  ASSERT_EQ(c->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<IClassFactory *>(c));
  ASSERT_EQ(c->QueryInterface(IID_IClassFactory, &p), S_OK);
  // The count is 3 here, one from creation and one from each successful query, so the three
  // releases return 2, 1 and 0.
  EXPECT_EQ(c->Release(), 2u);  // each interface handed out holds a reference
  EXPECT_EQ(c->Release(), 1u);
  EXPECT_EQ(c->Release(), 0u);
  EXPECT_EQ(g_alive, 0);
}

}  // namespace
