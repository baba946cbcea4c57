// How many descriptors the process may hold open.
#pragma once

namespace platform {

// Raises the soft limit to the hard one, as Go's runtime does at start:
// each visitor of a share holds up to four descriptors, and the usual soft
// limit of 1,024 would turn visitors away long before the system must.
void raiseDescriptorLimit();

}  // namespace platform
