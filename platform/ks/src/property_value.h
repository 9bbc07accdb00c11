#pragma once
// How a property handler of the stand-in answers a GET with a fixed-size value: a request with no
// buffer learns the size (STATUS_BUFFER_OVERFLOW), a short buffer is refused, otherwise the value
// is copied and its size reported.

#include <ntddk.h>

namespace ks::detail {

inline NTSTATUS writePropertyValue(PIRP irp, PVOID data, ULONG dataLength, const void* value, ULONG size) {
    if (dataLength == 0) {
        irp->IoStatus.Information = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (dataLength < size) return STATUS_BUFFER_TOO_SMALL;
    RtlCopyMemory(data, value, size);
    irp->IoStatus.Information = size;
    return STATUS_SUCCESS;
}

}  // namespace ks::detail
