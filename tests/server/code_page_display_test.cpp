// The display variant as the machine's own code page chooses it: nothing forced. The test
// machines (and Wine's default prefix) use a Western single-byte page, so names are abbreviated.
#include <gtest/gtest.h>

#include "display/strip_display.h"
#include "platform/code_page.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

class SystemCodePage : public FreshContext {
 protected:
  SystemCodePage() { UseSystemCodePageForTesting(); }
  ~SystemCodePage() override { SetMultibyteCodePageForTesting(false); }
};

TEST_F(SystemCodePage, WesternPageAbbreviatesNamesIntoTheirCells) {
  EXPECT_FALSE(MultibyteCodePageActive());
  SimHost host(ProjectLayout{16, 0, 1, 2});
  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  ASSERT_EQ(main->Connect(host.Unknown(), nullptr), S_OK);
  ASSERT_EQ(bank->Connect(host.Unknown(), nullptr), S_OK);
  RefreshPump(host).Run({main.Get(), bank.Get()}, CStripDisplay::kWelcomeRefreshes + 1);

  EXPECT_EQ(host.Surface(main.Get()).Cell(VirtualSurface::kUpper, 5), "Track6");
  EXPECT_EQ(host.Surface(bank.Get()).Cell(VirtualSurface::kUpper, 3), "Trck12");
  main->Disconnect();
  bank->Disconnect();
}

}  // namespace
