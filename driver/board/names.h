#pragma once
// Bounded copies for the name operations: what does not fit is cut, and the result is always
// terminated inside the buffer.

#include <ntddk.h>

namespace kestrel {

// Copies at most bufferBytes - 1 characters of source into buffer and terminates it.
void CopyAnsiBounded(PCHAR buffer, ULONG bufferBytes, PCSTR source);

// Length of a zero-terminated UTF-16 string in bytes, without the terminator.
ULONG WideLengthBytes(PCWSTR text);

// Builds "label + suffix" in a zeroed 128-byte UTF-16 buffer. The text may take up to
// maxTextBytes (the zeroed buffer supplies the terminator, and the text never reaches the last
// unit of the buffer). A label that does not fit is cut; a suffix that does not fit after the
// label is dropped whole. Either pointer may be null.
void ComposeChannelName(PWCHAR buffer, PCWSTR label, PCWSTR suffix, ULONG maxTextBytes);

}  // namespace kestrel
