// Standard descriptors that are always there.
//
// A program started with descriptor 0, 1 or 2 closed (`2>&-`, or a daemon that closes them
// before it starts its children) would hand the next descriptor it makes, a pipe or a socket, to
// code that takes that number for standard input, output or error: the end-signal pipe landing
// on 2 and then pointed at /dev/null is always readable, and the door spins. Called first in
// every program's main, OpenClosedStandardDescriptors opens /dev/null (read-write) on each of
// 0, 1 and 2 that is closed, so every descriptor the program makes afterwards is 3 or above. It
// leaves open ones alone; one that still cannot be opened stays closed (nothing else to do).
#pragma once

namespace brellix {

void OpenClosedStandardDescriptors();

}  // namespace brellix
