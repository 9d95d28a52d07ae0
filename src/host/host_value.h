// Floats exchanged with the host are 0..1; the host may still hand out NaN or values outside.
#pragma once

// NaN and values below 0 become 0, values above 1 become 1.
inline float ClampHostValue(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value < 1.0f ? value : 1.0f;
}
