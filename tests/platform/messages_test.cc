/*
 * Checks how FormatMessageA turns system error codes into text. Requests go through one small
 * helper that fixes the arguments these tests do not vary, so a test chooses just the flags, the
 * code and the buffer. Success is judged by the returned length and the text, failure by a zero
 * return together with the last error. The failure tests clear the last error before the call, and
 * two of them also fill the buffer first to prove that a refused request writes nothing into it.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct KnownCase {
  DWORD id;
  const char *text;
};

// Plain system codes and HRESULTs share one lookup. In 0x800706BA the low 16 bits are 0x06BA,
// which is 1722, so it must give the same text as the plain code 1722. The texts end in a single
// "\n", and some have no full stop before it; both are compared exactly.
const KnownCase kKnown[] = {
    {0, "The operation completed successfully.\n"},
    {2, "The system cannot find the file specified.\n"},
    {5, "Access is denied.\n"},
    {234, "More data is available.\n"},
    {1009, "The configuration registry database is corrupt.\n"},
    {1722, "The RPC server is unavailable.\n"},
    {0x800706BA, "The RPC server is unavailable.\n"},  // FACILITY_WIN32 form
    {DWORD(E_ACCESSDENIED), "Access is denied.\n"},
    {DWORD(E_INVALIDARG), "The parameter is incorrect.\n"},
    {DWORD(E_OUTOFMEMORY),
     "Not enough memory resources are available to complete this operation.\n"},
    {DWORD(DISP_E_UNKNOWNNAME), "Unknown name.\n"},
    {DWORD(DISP_E_EXCEPTION), "Exception occurred.\n"},
    {DWORD(DISP_E_MEMBERNOTFOUND), "Member not found.\n"},
    {DWORD(DISP_E_TYPEMISMATCH), "Type mismatch.\n"},
    {DWORD(DISP_E_BADPARAMCOUNT), "Invalid number of parameters.\n"},
    {DWORD(REGDB_E_CLASSNOTREG), "Class not registered\n"},
    {DWORD(CO_E_SERVER_EXEC_FAILURE), "Server execution failed\n"},
    {DWORD(CO_E_CLASSSTRING), "Invalid class string\n"},
    {DWORD(E_FAIL), "Unspecified error\n"},
    {DWORD(E_NOTIMPL), "Not implemented\n"},
};

// The message source and the insert arguments are null, so a request can be answered from the
// system's texts alone.
DWORD Format(DWORD flags, DWORD id, char *buf, DWORD size) {
  return FormatMessageA(flags, nullptr, id, LANG_USER_DEFAULT, buf, size, nullptr);
}

TEST(FormatMessageA, KnownCodes) {
  for (const KnownCase &c : kKnown) {
    SCOPED_TRACE(c.id);
    char buf[144];
    DWORD n = Format(FORMAT_MESSAGE_FROM_SYSTEM, c.id, buf, sizeof buf);
    // The returned length counts the newline but not the NUL, the same as strlen.
    EXPECT_EQ(n, strlen(c.text));
    EXPECT_STREQ(buf, c.text);
    // Asking for inserts to be ignored must not change the length, since these texts hold none.
    EXPECT_EQ(
        Format(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, c.id, buf, sizeof buf),
        n);
  }
}

// Every code the layer declares as a COM or Automation failure has a text.
TEST(FormatMessageA, EveryDeclaredComCodeHasText) {
  const HRESULT codes[] = {E_NOTIMPL,
                           E_NOINTERFACE,
                           E_POINTER,
                           E_ABORT,
                           E_FAIL,
                           E_UNEXPECTED,
                           E_ACCESSDENIED,
                           E_HANDLE,
                           E_OUTOFMEMORY,
                           E_INVALIDARG,
                           DISP_E_UNKNOWNINTERFACE,
                           DISP_E_MEMBERNOTFOUND,
                           DISP_E_PARAMNOTFOUND,
                           DISP_E_TYPEMISMATCH,
                           DISP_E_UNKNOWNNAME,
                           DISP_E_NONAMEDARGS,
                           DISP_E_BADVARTYPE,
                           DISP_E_EXCEPTION,
                           DISP_E_OVERFLOW,
                           DISP_E_BADINDEX,
                           DISP_E_UNKNOWNLCID,
                           DISP_E_ARRAYISLOCKED,
                           DISP_E_BADPARAMCOUNT,
                           DISP_E_PARAMNOTOPTIONAL,
                           CLASS_E_NOAGGREGATION,
                           CLASS_E_CLASSNOTAVAILABLE,
                           REGDB_E_READREGDB,
                           REGDB_E_CLASSNOTREG,
                           CO_E_NOTINITIALIZED,
                           CO_E_CLASSSTRING,
                           CO_E_SERVER_EXEC_FAILURE,
                           RPC_E_DISCONNECTED,
                           RPC_E_INVALID_DATA,
                           RPC_E_TIMEOUT};
  for (HRESULT hr : codes) {
    char buf[144];
    DWORD n = Format(FORMAT_MESSAGE_FROM_SYSTEM, DWORD(hr), buf, sizeof buf);
    // More than one character means there is something before the newline.
    EXPECT_GT(n, 1u) << std::hex << hr;
    // EXPECT_GT does not stop the test, so this guard keeps a zero length from indexing before the
    // start of the buffer.
    if (n > 0) {
      EXPECT_EQ(buf[n - 1], '\n');
    }
  }
}

// Callers can put a fallback text in the buffer first and then ask for a better one; this works
// only if a failed lookup leaves the buffer as it was. The fallback here is that of the first
// code: 4242 is 0x1092.
TEST(FormatMessageA, UnknownCodeLeavesBufferAlone) {
  // 0x8007FFFF has the same upper half as 0x800706BA, but its low part, 65535, has no text; the
  // form of a code alone is not enough to be known.
  for (DWORD id : {DWORD(4242), DWORD(0x80041234), DWORD(0x8007FFFF), DWORD(0xC0000005)}) {
    char buf[144] = "Error 0x1092\n";
    SetLastError(0);
    EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM, id, buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
    EXPECT_STREQ(buf, "Error 0x1092\n");
  }
}

TEST(FormatMessageA, BufferMustHoldTextAndNul) {
  const char *text = "Access is denied.\n";
  // The text is 18 characters long, so 19 bytes are enough and 18 are refused.
  DWORD len = DWORD(strlen(text));
  char buf[64];
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM, 5, buf, len + 1), len);
  EXPECT_STREQ(buf, text);

  // The buffer still holds the message from the call that succeeded; fresh content makes even a
  // partial copy visible.
  strcpy(buf, "fallback");
  SetLastError(0);
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM, 5, buf, len), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_STREQ(buf, "fallback");
}

TEST(FormatMessageA, OtherSourcesAreRefused) {
  char buf[64];
  // The system source has to be asked for, and asked for alone: no source, a string source, an
  // added module source and a buffer allocated by the call are all refused, although code 5 has a
  // text.
  for (DWORD flags : {DWORD(0), DWORD(FORMAT_MESSAGE_FROM_STRING),
                      DWORD(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER),
                      DWORD(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE)}) {
    // Cleared on each pass, so that the error from the previous flags cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(Format(flags, 5, buf, sizeof buf), 0u) << flags;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

}  // namespace
