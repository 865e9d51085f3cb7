// System message texts: FormatMessageA for the Win32 and COM codes the program can meet.
#include "platform/win32.h"

#include <cstring>

namespace {
// One code with its text. The rows are constant and the texts are literals, so a pointer handed
// out by Find stays valid for the whole run.
struct MessageRow {
  // Unsigned, while an HRESULT is signed and negative for a failure. The COM rows therefore cast
  // their codes, and the lookup compares equal bit patterns.
  DWORD id;
  // Each text carries its own line feed, which counts in the length FormatMessageA returns.
  const char *text;
};

// Win32 error codes; an HRESULT of FACILITY_WIN32 shares the text of its code.
const MessageRow kWin32Messages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\n"},
    {1, "Incorrect function.\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\n"},
    {ERROR_NOT_ENOUGH_MEMORY,
     "Not enough memory resources are available to process this command.\n"},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\n"},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\n"},
    {ERROR_MORE_DATA, "More data is available.\n"},
    {ERROR_BADDB, "The configuration registry database is corrupt.\n"},
    {ERROR_BADKEY, "The configuration registry key is invalid.\n"},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened.\n"},
    {ERROR_CANTREAD, "The configuration registry key could not be read.\n"},
    {ERROR_CANTWRITE, "The configuration registry key could not be written.\n"},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page.\n"},
    {RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable.\n"},
};

// COM and Automation codes outside FACILITY_WIN32.
const MessageRow kComMessages[] = {
    {DWORD(E_NOTIMPL), "Not implemented\n"},
    {DWORD(E_NOINTERFACE), "No such interface supported\n"},
    {DWORD(E_POINTER), "Invalid pointer\n"},
    {DWORD(E_ABORT), "Operation aborted\n"},
    {DWORD(E_FAIL), "Unspecified error\n"},
    {DWORD(E_UNEXPECTED), "Catastrophic failure\n"},
    {DWORD(DISP_E_UNKNOWNINTERFACE), "Unknown interface.\n"},
    {DWORD(DISP_E_MEMBERNOTFOUND), "Member not found.\n"},
    {DWORD(DISP_E_PARAMNOTFOUND), "Parameter not found.\n"},
    {DWORD(DISP_E_TYPEMISMATCH), "Type mismatch.\n"},
    {DWORD(DISP_E_UNKNOWNNAME), "Unknown name.\n"},
    {DWORD(DISP_E_NONAMEDARGS), "No named arguments.\n"},
    {DWORD(DISP_E_BADVARTYPE), "Bad variable type.\n"},
    {DWORD(DISP_E_EXCEPTION), "Exception occurred.\n"},
    {DWORD(DISP_E_OVERFLOW), "Out of present range.\n"},
    {DWORD(DISP_E_BADINDEX), "Invalid index.\n"},
    {DWORD(DISP_E_UNKNOWNLCID), "Unknown language.\n"},
    {DWORD(DISP_E_ARRAYISLOCKED), "Memory is locked.\n"},
    {DWORD(DISP_E_BADPARAMCOUNT), "Invalid number of parameters.\n"},
    {DWORD(DISP_E_PARAMNOTOPTIONAL), "Parameter not optional.\n"},
    {DWORD(CLASS_E_NOAGGREGATION),
     "Class does not support aggregation (or class object is remote)\n"},
    {DWORD(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class\n"},
    {DWORD(REGDB_E_READREGDB), "Could not read key from registry\n"},
    {DWORD(REGDB_E_CLASSNOTREG), "Class not registered\n"},
    {DWORD(CO_E_NOTINITIALIZED), "CoInitialize has not been called.\n"},
    {DWORD(CO_E_CLASSSTRING), "Invalid class string\n"},
    {DWORD(CO_E_SERVER_EXEC_FAILURE), "Server execution failed\n"},
    {DWORD(RPC_E_DISCONNECTED), "The object invoked has disconnected from its clients.\n"},
    {DWORD(RPC_E_INVALID_DATA), "Received data is invalid.\n"},
    {DWORD(RPC_E_TIMEOUT), "This operation returned because the timeout period expired.\n"},
};

// Takes the table by reference so that its size N is deduced and a new row needs no count changed.
// The scan runs from the top and the first match wins, so a second row with the same id would
// never be reached. The order of the rows is otherwise free.
template <size_t N>
const char *Find(const MessageRow (&rows)[N], DWORD id) {
  for (const MessageRow &row : rows)
    if (row.id == id) return row.text;
  return nullptr;
}

// Tries the COM table with the full code first, then the Win32 table, with the code unwrapped if
// it is an HRESULT of that facility. Null means that no table has a text, which FormatMessageA
// turns into an error.
const char *MessageText(DWORD id) {
  if (const char *text = Find(kComMessages, id)) return text;
  // The whole upper half must match, failure bit and facility together. 0x80070005 has the upper
  // half 0x80070000, so its low word 5 is looked up and gives "Access is denied."
  if ((id & 0xFFFF0000u) == (0x80000000u | (FACILITY_WIN32 << 16)))
    return Find(kWin32Messages, id & 0xFFFF);
  // A plain code is compared in full, so 0x00010005 does not pass for 5.
  return Find(kWin32Messages, id);
}
}  // namespace

// Checks the request, then the code, then the room, and copies only when all three pass. A failure
// returns 0, sets the last error and leaves the buffer as it was.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list *Arguments) {
  (void)lpSource;
  (void)dwLanguageId;
  (void)Arguments;
  // Only system texts are kept here; none of them has inserts, so IGNORE_INSERTS changes
  // nothing.
  if ((dwFlags & ~DWORD(FORMAT_MESSAGE_IGNORE_INSERTS)) != FORMAT_MESSAGE_FROM_SYSTEM ||
      !lpBuffer) {
    // With IGNORE_INSERTS masked out, FROM_SYSTEM must be the only bit left. Flags of 0 end here,
    // and so does a request to allocate the buffer, since lpBuffer is written to directly as the
    // caller's own memory.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char *text = MessageText(dwMessageId);
  if (!text) {
    // An error of its own, so a caller can tell a code without a text from a bad request or a
    // short buffer.
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  size_t len = strlen(text);
  // The NUL needs room too. "Access is denied." with its line feed is 18 characters, so an nSize
  // of 18 is refused and 19 is enough. A text is never cut to fit.
  if (len + 1 > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(lpBuffer, text, len + 1);
  // The length leaves out the NUL that was copied: 18 in that example.
  return DWORD(len);
}
