/*
 * Compares the interface, class and library identifiers with their registry-style text and checks
 * the sizes of records shared with the host. One table pairs each identifier with its expected
 * string, and a formatter turns the binary GUID into text, so that a mismatch prints two readable
 * forms.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/host_interfaces.h"
#include "host/surface_interfaces.h"

namespace {

std::string Format(const GUID& g) {
  // The text takes 36 characters and a terminator, so 40 bytes hold it uncut.
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

TEST(Identifiers, MatchTheirPublishedForms) {
  struct Case {
    const GUID* guid;
    const char* text;
  };
  const Case cases[] = {
      {&IID_IHostMidiOut, "ED0C14F0-40F3-4459-813C-CB5B5A5E4958"},
      {&IID_IHostCommands, "55507DE1-C037-4682-A4EC-65B1D2E86B53"},
      {&IID_IHostKeyboard, "85F8BB17-75F8-497F-8319-EF33A632C380"},
      {&IID_IHostMixer, "C579794F-A55E-4C56-8A2F-FE4AE839EA98"},
      {&IID_IHostTransport, "B1B5DBD1-6E24-4522-BEB3-AE016D1D31DF"},
      {&IID_IHostRefresh, "E141CA65-0D23-4251-91E1-46D2E13322E1"},
      {&CLSID_ControlSurface, "26E374BD-F447-4CBC-BFA9-D02257E8F3C0"},
      {&CLSID_ControlSurfaceBank, "1CC1A9D4-CB53-4048-B983-CEED56D3E77F"},
      {&CLSID_ControlSurfacePropPage, "68118B24-BC33-4B90-B694-5F8A6827DB30"},
      {&IID_IControlSurface, "933A0E58-A8FC-491E-9F4A-DC85B7CC1BE5"},
      {&IID_IKX4410Properties, "703300C4-9B6E-42B1-8FE6-F577C73124DA"},
      {&LIBID_SurfaceFramework, "E66C1274-A707-4990-AE57-8F6741030C3C"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(*c.guid), c.text);
}

TEST(Identifiers, SharedRecordsHaveTheirBinarySizes) {
  // One pointer in size means a virtual table pointer and no data members.
  EXPECT_EQ(sizeof(IHostMixer), sizeof(void*));
  EXPECT_EQ(sizeof(HostTimeRecord), 16u);
  EXPECT_EQ(sizeof(GUID), 16u);
}

}  // namespace
