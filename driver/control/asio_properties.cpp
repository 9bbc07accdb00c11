// The ASIO shared-buffer properties (buffer and event registration, start and stop, sample
// position, buffer-switch waits). Their behaviour belongs to the shared-buffer interface of the
// driver, which is not part of this build yet: after the common rules they answer
// STATUS_NOT_IMPLEMENTED, so a client sees a clear refusal and nothing changes.
#include "control/control_handlers.h"
#include "control/property_rules.h"

namespace kestrel {

NTSTATUS SetAsioRequest(PIRP irp, PKSIDENTIFIER, PVOID)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return STATUS_SUCCESS;
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS GetSamplePosition(PIRP irp, PKSIDENTIFIER, PVOID)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    return STATUS_NOT_IMPLEMENTED;
}

// A wait that cannot pend (hardware not ready) completes at once.
NTSTATUS GetWaitBufferSwitch(PIRP irp, PKSIDENTIFIER, PVOID)
{
    const CONTROL_REQUEST_CONTEXT context = DescribeRequest(irp);
    if (!IsReady(context))
        return AnswerNothing(irp);
    return STATUS_NOT_IMPLEMENTED;
}

}  // namespace kestrel
