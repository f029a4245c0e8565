// The adaptive predictor of the audio filter, one per byte lane. The reader adds
// the stored bytes back to its predictions and the writer subtracts its predictions
// from the samples; both must step the predictor identically, so both use this.
#pragma once
#include <stdint.h>
#include <string.h>

class AudioPredictor {
 public:
  // The next byte's prediction (0..255); call Step with that byte's stored value next.
  uint32_t Predict() {
    d3_ = d2_;
    d2_ = prevDelta_ - d1_;
    d1_ = prevDelta_;
    uint32_t sum = 8 * prevByte_ + static_cast<uint32_t>(k1_ * d1_) +
                   static_cast<uint32_t>(k2_ * d2_) + static_cast<uint32_t>(k3_ * d3_);
    return (sum >> 3) & 0xFF;
  }

  // Takes the stored byte `x` of the predicted position; returns the decoded byte.
  // Every 32 bytes the weight whose change would have predicted best moves by one.
  uint8_t Step(uint32_t predicted, uint32_t x) {
    uint32_t value = predicted - x;
    prevDelta_ = static_cast<int8_t>(static_cast<uint8_t>(value - prevByte_));
    prevByte_ = value;
    int32_t d = static_cast<int8_t>(x) * 8;
    dif_[0] += static_cast<uint32_t>(Abs(d));
    dif_[1] += static_cast<uint32_t>(Abs(d - d1_));
    dif_[2] += static_cast<uint32_t>(Abs(d + d1_));
    dif_[3] += static_cast<uint32_t>(Abs(d - d2_));
    dif_[4] += static_cast<uint32_t>(Abs(d + d2_));
    dif_[5] += static_cast<uint32_t>(Abs(d - d3_));
    dif_[6] += static_cast<uint32_t>(Abs(d + d3_));
    if ((count_ & 0x1F) == 0) {
      uint32_t smallest = 0;
      for (uint32_t j = 1; j < 7; ++j) {
        if (dif_[j] < dif_[smallest]) smallest = j;
      }
      memset(dif_, 0, sizeof(dif_));
      switch (smallest) {
        case 1: if (k1_ >= -16) --k1_; break;
        case 2: if (k1_ < 16) ++k1_; break;
        case 3: if (k2_ >= -16) --k2_; break;
        case 4: if (k2_ < 16) ++k2_; break;
        case 5: if (k3_ >= -16) --k3_; break;
        case 6: if (k3_ < 16) ++k3_; break;
        default: break;
      }
    }
    ++count_;
    return static_cast<uint8_t>(value);
  }

 private:
  static int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

  uint32_t prevByte_ = 0;
  int32_t prevDelta_ = 0;
  int32_t d1_ = 0, d2_ = 0, d3_ = 0;
  int32_t k1_ = 0, k2_ = 0, k3_ = 0;
  uint32_t dif_[7] = {};
  uint32_t count_ = 0;
};
