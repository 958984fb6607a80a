// What each system's fault capture shares: the preallocated records, the
// hand-over to the sink, and the uncaught-exception capture, which reads the
// same everywhere.
#pragma once

#include "runner/platform/fault/fault_capture.h"

namespace runner::platform {

void SetFaultSink(FaultSink sink);

// A record of its own for the calling thread's fault, with the thread's
// identity filled in. Safe in a handler; parks when too many faults are in
// flight at once (one of them is being reported).
FaultRecord& TakeFaultRecord();

// Hands the record to the sink; ends the process when there is none.
[[noreturn]] void DeliverFault(FaultRecord& record);

// The terminate handler: records the exception being handled and the stack,
// which still holds the throw site since nothing has unwound yet.
[[noreturn]] void CaptureUncaughtException();

}  // namespace runner::platform
