// The simulated host's mixer: strips of four kinds with names, parameters stored as floats 0..1,
// arm flags, touch, effects with their parameters and each strip's own EQ. Tests read and set it
// directly; the host object answers IHostMixer from it. Every member function takes the model's
// lock, so the module may call in from several threads while a test inspects it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/critical_section.h"
#include "sim/sim_types.h"

// The strips a project starts with.
struct ProjectLayout {
  DWORD tracks = 8;
  DWORD auxes = 2;
  DWORD mains = 1;
  DWORD buses = 2;
};

// The logs keep calls the model refused too (a strip that does not exist, a NaN), with the
// result the module got, so that a call the module should not have made is never hidden.
struct SetParamCall {
  ParamKey key;
  float value = 0.0f;
  DWORD touchMode = 0;
  HRESULT result = S_OK;
};

struct TouchCall {
  ParamKey key;
  bool touched = false;
  HRESULT result = S_OK;
};

struct ArmCall {
  ParamKey key;
  bool armed = false;
  HRESULT result = S_OK;
};

struct Effect {
  std::string name;
  DWORD paramCount = 0;
};

class SimMixer {
 public:
  // Parameters every strip EQ has (sub-indices 0..23 of type 35).
  static constexpr DWORD kEqParams = 24;

  explicit SimMixer(const ProjectLayout& layout = {});

  // Strips. Names default to "Track 1", "Aux 1", "Main 1", "Bus 1", ...; kinds other than 0, 1,
  // 2 and 4 have no strips. Growing a kind adds default-named strips; shrinking drops the last.
  DWORD StripCount(DWORD kind) const;
  void SetStripCount(DWORD kind, DWORD count);
  bool HasStrip(DWORD kind, DWORD strip) const;
  std::string StripName(DWORD kind, DWORD strip) const;
  void SetStripName(DWORD kind, DWORD strip, std::string name);

  // Stored values. Unset parameters read as their default: volume and send level 0.795 (0 dB),
  // pan and send pan 0.5, everything else 0. Setting from the test is not logged.
  float Param(const ParamKey& key) const;
  void SetParamValue(const ParamKey& key, float value);
  // Type 13 of a track: above 0.5 the track is of the other kind, with its own set of parameters.
  void SetTrackFlag(DWORD track, bool set);
  // Type 18: the host's current strip of a kind.
  DWORD CurrentStrip(DWORD kind) const;
  void SetCurrentStrip(DWORD kind, DWORD strip);

  bool Armed(const ParamKey& key) const;
  void SetArmed(const ParamKey& key, bool armed);
  bool Touched(const ParamKey& key) const;

  // Effects of a strip, in their order; type 26 names them, 27 counts them, 28 counts the
  // parameters of one, 29 addresses a parameter (item = effect, sub-index = parameter).
  DWORD AddEffect(DWORD kind, DWORD strip, std::string name, DWORD paramCount);
  std::vector<Effect> Effects(DWORD kind, DWORD strip) const;
  void ClearEffects(DWORD kind, DWORD strip);

  // What the module asked for, in call order (calls failed by fault injection are not here).
  std::vector<SetParamCall> SetParamLog() const;
  std::vector<TouchCall> TouchLog() const;
  std::vector<ArmCall> ArmLog() const;
  void ClearLogs();

  // The host side of IHostMixer. A strip that does not exist, or a parameter a strip does not
  // have (an effect or EQ index past the end), fails with E_INVALIDARG; count types are read-only.
  HRESULT HostRead(const ParamKey& key, float* value) const;
  HRESULT HostWrite(const ParamKey& key, float value, DWORD touchMode);
  HRESULT HostTouch(const ParamKey& key, bool touched);
  HRESULT HostSetArm(const ParamKey& key, bool armed);
  HRESULT HostGetArm(const ParamKey& key, bool* armed) const;
  // The name GetParamName answers: effect names for type 26, "<effect> Param n" for type 29.
  HRESULT HostParamName(const ParamKey& key, std::string* name) const;

 private:
  struct Strip {
    std::string name;
    std::vector<Effect> effects;
  };

  std::vector<Strip>* StripsOf(DWORD kind);
  const std::vector<Strip>* StripsOf(DWORD kind) const;
  Strip* FindStrip(DWORD kind, DWORD strip);
  const Strip* FindStrip(DWORD kind, DWORD strip) const;
  HRESULT CheckAddress(const ParamKey& key) const;
  float ReadLocked(const ParamKey& key) const;

  // Guards everything below.
  mutable CriticalSection lock_;
  std::vector<Strip> tracks_;
  std::vector<Strip> auxes_;
  std::vector<Strip> mains_;
  std::vector<Strip> buses_;
  std::map<ParamKey, float> values_;
  std::map<ParamKey, bool> arms_;
  std::map<ParamKey, bool> touches_;
  std::map<DWORD, DWORD> currentStrip_;
  std::vector<SetParamCall> setLog_;
  std::vector<TouchCall> touchLog_;
  std::vector<ArmCall> armLog_;
};
