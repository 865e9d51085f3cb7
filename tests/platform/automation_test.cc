// BSTR and VARIANT lifetimes; the sanitizer build turns a leak or double free into a failure.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Counts references so tests can see AddRef and Release.
class CountedObject : public IDispatch {
 public:
  // Starts at the one reference its creator holds, and is public so that tests can set and read
  // it.
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Only counts and never deletes, so the object can live on the stack and still be seen at 0.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                   UINT *) override {
    return E_NOTIMPL;
  }
};

TEST(Bstr, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"Signal");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 6u);
  uint32_t bytes;
  // A BSTR keeps its length in bytes in the four bytes before its first character: 6 characters of
  // 2 bytes make 12.
  memcpy(&bytes, reinterpret_cast<char *>(s) - 4, 4);
  EXPECT_EQ(bytes, 12u);
  EXPECT_EQ(s[6], 0);
  EXPECT_EQ(std::u16string(s), u"Signal");
  SysFreeString(s);
}

TEST(Bstr, LengthFormKeepsEmbeddedNulsAndCutsShort) {
  const OLECHAR text[] = u"ab\0cd";
  // The explicit length of 5 carries the copy past the NUL at index 2, where SysAllocString would
  // stop.
  BSTR s = SysAllocStringLen(text, 5);
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(std::u16string(s, 5), std::u16string(text, 5));
  SysFreeString(s);

  BSTR cut = SysAllocStringLen(u"abcdef", 3);
  EXPECT_EQ(SysStringLen(cut), 3u);
  // Only 3 of the 6 characters are copied, and the terminator goes right after them, at index 3.
  EXPECT_EQ(cut[3], 0);
  SysFreeString(cut);
}

TEST(Bstr, NullInputs) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);  // no-op

  // Room without content: the caller fills it in.
  BSTR room = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(SysStringLen(room), 4u);
  EXPECT_EQ(room[4], 0);
  // Fills exactly the 4 characters asked for and leaves the terminator at index 4 in place.
  for (int i = 0; i < 4; i++) room[i] = u'x';
  SysFreeString(room);

  BSTR empty = SysAllocString(u"");
  // An empty string is a real allocation of length 0, unlike the null that a null input gives, and
  // it has to be freed.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

TEST(Variant, InitAndClearOfPlainValues) {
  VARIANT v;
  // Fills the variant with junk first, so that VT_EMPTY afterwards can only come from VariantInit.
  memset(&v, 0xAB, sizeof v);
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_I4;
  v.lVal = 42;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(Variant, ClearFreesStringAndReleasesObjects) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"owned");
  EXPECT_EQ(VariantClear(&v), S_OK);  // a leak here fails the sanitizer build
  EXPECT_EQ(v.vt, VT_EMPTY);

  CountedObject obj;
  // One reference for each pass of the loop, so both the VT_DISPATCH and the VT_UNKNOWN clear must
  // release once to bring 2 down to 0.
  obj.refs = 2;
  for (VARTYPE vt : {VARTYPE(VT_DISPATCH), VARTYPE(VT_UNKNOWN)}) {
    v.vt = vt;
    // Serves for both types, because the object pointers of a VARIANT share the same storage in
    // its union.
    v.pdispVal = &obj;
    VariantClear(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
  EXPECT_EQ(obj.refs, 0u);

  // An object variant may hold null; clearing it must not try to call Release.
  v.vt = VT_DISPATCH;
  v.pdispVal = nullptr;
  EXPECT_EQ(VariantClear(&v), S_OK);
}

// A VT_BYREF variant only points at storage that belongs to someone else, so clearing it may reset
// the type but must not release, free or change the target.
TEST(Variant, ClearLeavesByRefTargetsAlone) {
  CountedObject obj;
  IDispatch *cell = &obj;
  BSTR text = SysAllocString(u"kept");
  LONG number = 7;
  VARIANT v;
  VariantInit(&v);

  v.vt = VT_BYREF | VT_DISPATCH;
  v.ppdispVal = &cell;
  VariantClear(&v);
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &text;
  VariantClear(&v);
  v.vt = VT_BYREF | VT_I4;
  v.plVal = &number;
  VariantClear(&v);

  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(obj.refs, 1u);
  EXPECT_EQ(std::u16string(text), u"kept");
  EXPECT_EQ(number, 7);
  // The string still belongs to the test after the clear, so it is freed here, once.
  SysFreeString(text);
}

TEST(Variant, CopyIsDeep) {
  VARIANT src, dst;
  // VariantCopy clears its destination first, so dst needs a valid type before the first copy;
  // junk there could be taken for something to free.
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(u"route");
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  // Each variant must own a buffer of its own, or clearing both would free the same string twice.
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(std::u16string(dst.bstrVal), u"route");
  VariantClear(&src);
  EXPECT_EQ(std::u16string(dst.bstrVal), u"route");  // survives the source

  // Copying over a destination frees what it held.
  CountedObject obj;
  // src was cleared above, so its fields can be overwritten without losing a string.
  src.vt = VT_DISPATCH;
  src.pdispVal = &obj;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.pdispVal, &obj);
  // The copy adds a reference for dst, 1 + 1 = 2. src merely borrows the object's first reference
  // and is overwritten below without a clear, so the count stays at 1 once dst lets go.
  EXPECT_EQ(obj.refs, 2u);
  VariantClear(&dst);
  EXPECT_EQ(obj.refs, 1u);

  // A by-reference variant copies its pointer, not the target.
  LONG number = 3;
  src.vt = VT_BYREF | VT_I4;
  src.plVal = &number;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BYREF | VT_I4);
  EXPECT_EQ(dst.plVal, &number);

  src.vt = VT_R8;
  src.dblVal = 2.5;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.dblVal, 2.5);
  // Clearing the destination first would destroy the source here, so a copy onto itself has to be
  // recognised.
  ASSERT_EQ(VariantCopy(&dst, &dst), S_OK);  // onto itself: unchanged
  EXPECT_EQ(dst.dblVal, 2.5);
}

}  // namespace
