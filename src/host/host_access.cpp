/*
 * Answers each interface request with null from one stateless object, built on the first NoHost
 * call and shared by its callers from then on.
 */
#include "host/host_access.h"

namespace {

class NoHostAccess final : public HostAccess {
 public:
  ComPtr<IHostMixer> Mixer() override { return nullptr; }
  ComPtr<IHostTransport> Transport() override { return nullptr; }
  ComPtr<IHostCommands> Commands() override { return nullptr; }
  ComPtr<IHostKeyboard> Keyboard() override { return nullptr; }
  ComPtr<IHostRefresh> Refresh() override { return nullptr; }
};

}  // namespace

HostAccess& NoHost() {
  static NoHostAccess none;
  return none;
}
