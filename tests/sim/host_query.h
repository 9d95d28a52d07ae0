// Interface pointers on a simulated host, the way the module obtains them.
#pragma once

#include "platform/com_ptr.h"
#include "sim/sim_host.h"

template <typename I>
ComPtr<I> QueryHost(SimHost& host, REFIID iid) {
  ComPtr<I> result;
  QueryTo(host.Unknown(), iid, &result);
  return result;
}
