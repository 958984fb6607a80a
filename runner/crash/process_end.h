// The one claim on the end of the process. Three things can end a run: a
// routine that aborts, the time limit, and the run's normal end. Whichever
// claims first reports and ends the process; the others wait or park, so the
// report is never two reports, and a normal end that comes second never
// prints its summary line or ends with success.
#pragma once

#include <cstdint>

namespace runner::crash {

enum class EndReason : uint8_t { kNone, kFault, kTimeout, kNormal };

struct EndClaim {
  bool won = false;                     // the calling thread holds the claim now
  EndReason reason = EndReason::kNone;  // of the holder
  uint64_t owner = 0;                   // the holder's thread
};

// Claims the end for `reason` on behalf of the calling thread. It wins when
// nobody held the claim, or when it held it already (whatever its reason).
// Safe in a signal handler.
EndClaim ClaimProcessEnd(EndReason reason);

// For the writers of the report: parks the calling thread for good when
// another thread has claimed the end, so nothing it would print (a passing
// line, the summary) follows or contradicts the report that ends the process.
void ParkIfEndingElsewhere();

}  // namespace runner::crash
