// The errors of an entry's steps, one slot each. A worker runs the steps ahead and keeps what
// they throw; the commit raises each where one thread working alone would meet it relative to
// the entry's line, so output and the point where a run stops are the same on any threads.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <initializer_list>

#include "zlib_codec.h"

namespace zarc {

enum class EntryStep : std::uint8_t {
  kRefuse,    // the name, or the data's range: nothing was read for the entry
  kInflate,   // the stored content; later steps run on what came
  kClassify,  // the content's kind, and finding its entry file
  kLoadFile,  // reading or converting the entry file
  kCompress,  // packing the new content
};

class EntrySteps {
 public:
  // Runs step, keeping the error it throws in its slot. Returns false when it failed.
  template <class Step>
  bool Run(EntryStep step, Step&& run) {
    try {
      run();
      return true;
    } catch (...) {
      Keep(step, std::current_exception());
      return false;
    }
  }

  void Keep(EntryStep step, std::exception_ptr error) { slots_[Index(step)] = std::move(error); }
  bool Failed(EntryStep step) const { return slots_[Index(step)] != nullptr; }

  // Raises the kept error of the first of steps, in the order given, that failed.
  void Raise(std::initializer_list<EntryStep> steps) const {
    for (const EntryStep step : steps) {
      if (Failed(step)) std::rethrow_exception(slots_[Index(step)]);
    }
  }

  // Raises the step's error when it is a failure to get memory: it leaves no content to go on
  // with, and is said as such, not as the missing content's error.
  void RaiseOutOfMemory(EntryStep step) const {
    if (IsOutOfMemory(slots_[Index(step)])) std::rethrow_exception(slots_[Index(step)]);
  }

 private:
  static std::size_t Index(EntryStep step) { return static_cast<std::size_t>(step); }
  std::array<std::exception_ptr, 5> slots_;
};

}  // namespace zarc
