#include "sim/hardware_input.h"

#include <gtest/gtest.h>

#include "sim/virtual_surface.h"

namespace {

TEST(HardwareInput, ComposesThePackedShortForm) {
  EXPECT_EQ(HardwareInput::ControlChange(16, 112, 127), 0x7F70BFu);
  EXPECT_EQ(HardwareInput::Release(15, 13), 0x000DBEu);
  EXPECT_EQ(HardwareInput::KnobTurn(2, 1), 0x016ABFu);
  EXPECT_EQ(HardwareInput::KnobTurn(2, -1), 0x7F6ABFu);
}

// A fader move composed here is what the virtual surface reads back as that strip's position,
// so input and output tests agree on the controller pairs.
TEST(HardwareInput, FaderMovesMatchTheSurfacesFaderDecoding) {
  for (int cell = 0; cell < 8; ++cell) {
    SCOPED_TRACE(cell);
    VirtualSurface surface;
    for (DWORD message : HardwareInput::FaderMove(cell, 12345)) surface.OnShort(message);
    EXPECT_EQ(surface.Fader(cell), 12345);
  }
  EXPECT_EQ(HardwareInput::FaderMove(0, 0)[0] >> 8 & 0x7F, 79u);
  EXPECT_EQ(HardwareInput::FaderMove(5, 0)[1] >> 8 & 0x7F, 85u);
  VirtualSurface surface;
  for (DWORD message : HardwareInput::MasterFaderMove(16383)) surface.OnShort(message);
  EXPECT_EQ(surface.MasterFader(), 16383);
}

}  // namespace
