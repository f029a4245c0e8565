// The message pump: grace period, pumping, and the cancel stop.
#include <gtest/gtest.h>

#include "runtime/error_state.h"
#include "runtime/run_state.h"
#include "platform/os.h"
#include "runtime/pump.h"
#include "support/fake_ui.h"

namespace {

TEST(PlatformPump, QuietDuringTheFirst100MsThenOneMessagePerCall) {
  ScopedFakeUi fake;
  ResetPumpClock();
  PumpIfDue();
  PumpIfDue();
  EXPECT_EQ(fake.ui.pumpCount, 0);
  OsSleep(120);
  PumpIfDue();
  PumpIfDue();
  EXPECT_EQ(fake.ui.pumpCount, 2);
  // The first tick is never renewed: no new grace period.
  PumpIfDue();
  EXPECT_EQ(fake.ui.pumpCount, 3);
}

TEST(PlatformPumpDeathTest, CancelEndsTheRunWith255) {
  EXPECT_EXIT(
      {
        ScopedFakeUi fake;
        ResetPumpClock();
        PumpIfDue();
        OsSleep(120);
        runState.cancelState = kCancelled;
        PumpIfDue();
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(PlatformPump, CancelIsIgnoredDuringTheGracePeriod) {
  ScopedFakeUi fake;
  ResetPumpClock();
  runState.cancelState = kCancelled;
  PumpIfDue();
  runState.cancelState = kRunning;
  EXPECT_EQ(errorState.code, 0);
}

}  // namespace
