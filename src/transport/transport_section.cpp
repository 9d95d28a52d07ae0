#include "transport/transport_section.h"

#include <cstring>

#include "host/host_numbers.h"

HostTimeRecord MakeMeasureStep(int32_t measures, int16_t beats, int16_t ticks) {
  HostTimeRecord step{};
  step.format = TimeFormat::kMeasureBeatTick;
  std::memcpy(step.position, &measures, 4);
  std::memcpy(step.position + 4, &beats, 2);
  std::memcpy(step.position + 6, &ticks, 2);
  return step;
}

CTransportSection::CTransportSection() : jogStep_(MakeMeasureStep(1, 0, 0)) {}

HostTimeRecord CTransportSection::JogStep() {
  LockGuard guard(lock_);
  return jogStep_;
}

void CTransportSection::SetJogStep(const HostTimeRecord& step) {
  LockGuard guard(lock_);
  jogStep_ = step;
}
