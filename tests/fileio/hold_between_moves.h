// A rewrite held between its two moves, as a system without the POSIX rename makes them (the old
// file aside, then the new one in): while a HoldBetweenMoves lives, every such rewrite of the
// process runs the given function in between, and a POSIX build moves in two steps too.
#pragma once

#include <functional>
#include <utility>

#include "fileio/platform.h"

namespace testing_support {

class HoldBetweenMoves {
 public:
  explicit HoldBetweenMoves(std::function<void()> hold) : hold_(std::move(hold)) {
    current_ = this;
    plat::SetHoldBetweenMoves(&Run);
  }
  ~HoldBetweenMoves() {
    plat::SetHoldBetweenMoves(nullptr);
    current_ = nullptr;
  }
  HoldBetweenMoves(const HoldBetweenMoves&) = delete;
  HoldBetweenMoves& operator=(const HoldBetweenMoves&) = delete;

  // Whether a rewrite stood between its moves (a system with the POSIX rename never does).
  bool Held() const { return held_; }

 private:
  static void Run() {
    current_->held_ = true;
    current_->hold_();
  }

  static inline HoldBetweenMoves* current_ = nullptr;
  std::function<void()> hold_;
  bool held_ = false;
};

}  // namespace testing_support
