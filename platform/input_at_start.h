// What a door's standard input holds when it starts, looked at without reading a byte.
//
// A BBS that runs the door in a mode the door was not told of may leave nobody on standard
// input: /dev/null (WWIV's default exec mode under its daemon) or a pipe or file already at its
// end. LookAtInput tells these apart from a live line whose caller has not typed yet, so the door
// can say so instead of ending silently. It never reads, waits or changes the descriptor.
#pragma once

namespace brellix {

enum class InputAtStart {
  kLive,     // a line that may yet bring bytes (or one with bytes waiting)
  kDevNull,  // /dev/null
  kAtEnd,    // at end of input before any byte
};

InputAtStart LookAtInput(int fd);

}  // namespace brellix
