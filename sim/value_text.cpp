/*
 * Turns a parameter type with its value or number into the text a mixer would show.
 * FormatParamText sorts out NaN first, then picks a formatter by type and falls back to a
 * percentage. DefaultParamName works from type and number alone. No state is kept between calls.
 */
#include "sim/value_text.h"

#include <cmath>
#include <cstdio>

namespace {

bool IsSwitchType(DWORD type) {
  switch (type) {
    case ParamType::kMute:
    case ParamType::kSolo:
    case ParamType::kInputEcho:
    case ParamType::kRecordArm:
    case ParamType::kSendEnable:
    case ParamType::kSendPreFader:
    case ParamType::kSendMute:
    case ParamType::kEqEnable:
      return true;
    default:
      return false;
  }
}

// snprintf stops at the buffer's end, so a result over 31 characters is cut short.
std::string Printf(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// 0.5 gives 60 * log10(0.5 / 0.795) = -12.08, shown as "-12.1 dB". Zero and below return early
// because they have no logarithm.
std::string VolumeText(float value) {
  if (value <= 0.0f) return "-INF";
  // Round first so that values just around unity never show as "-0.0 dB".
  const double db = std::round(60.0 * std::log10(value / kUnityGain) * 10.0) / 10.0;
  // Also catches the -0.0 that rounding leaves just under unity, since it compares equal to 0.0.
  if (db == 0.0) return "0.0 dB";
  return Printf(db > 0.0 ? "+%.1f dB" : "%.1f dB", db);
}

// 0.385 gives -23 and reads "L23"; 0.498 gives -0.4, which rounds to 0 and reads "C".
std::string PanText(float value) {
  const long percent = std::lround((static_cast<double>(value) - 0.5) * 200.0);
  if (percent == 0) return "C";
  return std::string(percent < 0 ? "L" : "R") + std::to_string(percent < 0 ? -percent : percent);
}

}  // namespace

std::string FormatParamText(DWORD type, float value) {
  // NaN fails every comparison, so a switch would otherwise read "Off".
  if (std::isnan(value)) return "----";
  switch (type) {
    case ParamType::kVolume:
    case ParamType::kSendLevel:
      return VolumeText(value);
    case ParamType::kPan:
    case ParamType::kSendPan:
      return PanText(value);
    default:
      break;
  }
  if (IsSwitchType(type)) return value > 0.5f ? "On" : "Off";
  return Printf("%.1f%%", static_cast<double>(value) * 100.0);
}

std::string DefaultParamName(DWORD type, DWORD number) {
  const std::string send = "Send " + std::to_string(number + 1);
  switch (type) {
    case ParamType::kVolume:
      return "Volume";
    case ParamType::kPan:
      return "Pan";
    case ParamType::kMute:
      return "Mute";
    case ParamType::kSolo:
      return "Solo";
    case ParamType::kInputEcho:
      return "Input Echo";
    case ParamType::kRecordArm:
      return "Record Arm";
    case ParamType::kTrackKind:
      return "Track Kind";
    case ParamType::kCurrentStrip:
      return "Current Strip";
    case ParamType::kSendEnable:
      return send + " Enable";
    case ParamType::kSendPreFader:
      return send + " Pre-Fader";
    case ParamType::kSendLevel:
      return send + " Level";
    case ParamType::kSendPan:
      return send + " Pan";
    case ParamType::kSendMute:
      return send + " Mute";
    case ParamType::kEffectCount:
      return "Effect Count";
    case ParamType::kEqEnable:
      return "EQ Enable";
    case ParamType::kEqItemCount:
      return "EQ Count";
    case ParamType::kEqParam:
      // The index sits in the upper 16 bits: 0x00040000 gives 4 + 1, "EQ Param 5".
      return "EQ Param " + std::to_string((number >> 16) + 1);
    default:
      return "Param " + std::to_string(type) + "." + std::to_string(number);
  }
}
