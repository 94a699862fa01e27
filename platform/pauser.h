// A short pause in real time (the door's pause before it ends). An end signal cuts it short.
#pragma once

#include <chrono>

namespace brellix {

class Pauser {
 public:
  virtual ~Pauser() = default;
  virtual void Pause(std::chrono::milliseconds length) = 0;
};

}  // namespace brellix
