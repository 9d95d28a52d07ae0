// The two ways a display keeps its lines: 8-bit characters abbreviated to the cells, or, when a
// double-byte code page is active, UTF-16 units that keep names whole. Called only by
// CStripDisplay, under its lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "midi/surface_protocol.h"
#include "platform/com_types.h"

class CMidiOwner;
class OutputBudget;

constexpr std::size_t kDisplayLineLength = SurfaceProtocol::kLineLength;
// One message per line: the head, the command, the address, four nibbles per UTF-16 unit, F7.
constexpr std::size_t kDisplayMessageLength = SurfaceProtocol::kSysExHeadLength + 2 + kDisplayLineLength * 4 + 1;

class CStripDisplayVariant {
 public:
  virtual ~CStripDisplayVariant() = default;

  // Blanks both lines and owes both to the hardware.
  virtual void Reset() = 0;
  // Prepares text (at least seven bytes of buffer) for WriteCell.
  virtual void Abbreviate(char* text) = 0;
  // column is the first of a cell, 0..49; any non-zero line is the upper one.
  virtual void WriteCell(int line, int column, const char* text) = 0;
  // Sends each line that changed since it was last sent, every line after a Reset or when
  // forceAll is set, as far as budget allows; a line it holds back stays owed.
  virtual void Flush(bool forceAll, OutputBudget& budget) = 0;
  // Sends the welcome lines without touching the line buffers.
  virtual void ShowWelcome() = 0;
  // Sends text (ASCII) as the upper line without touching the line buffers.
  virtual void SendNotice(const char* text) = 0;
};

// Which lines the hardware is owed regardless of their text, and which have waited since when.
// Index 0 is the upper line.
struct OwedLines {
  bool forced[2] = {true, true};
  // 0: not waiting; otherwise the lower, the longer it has waited.
  uint64_t waitingSince[2] = {0, 0};
  uint64_t nextWait = 1;
};

// The 227-byte message of one line, rebuilt for every send. Each display has its own: the two
// units refresh and reset on different threads.
class CDisplayLineMessage {
 public:
  // The owner's result is not examined: a unit without MIDI output simply shows nothing.
  void Send(CMidiOwner& owner, int line, const char16_t* units);

 private:
  BYTE bytes_[kDisplayMessageLength];
};

class CStripDisplayNarrow final : public CStripDisplayVariant {
 public:
  explicit CStripDisplayNarrow(CMidiOwner& owner);
  void Reset() override;
  void Abbreviate(char* text) override;
  void WriteCell(int line, int column, const char* text) override;
  void Flush(bool forceAll, OutputBudget& budget) override;
  void ShowWelcome() override;
  void SendNotice(const char* text) override;

 private:
  void SendLine(int line, const char* text);

  CMidiOwner& owner_;
  OwedLines owed_;
  char upper_[kDisplayLineLength + 1];
  char upperSent_[kDisplayLineLength + 1];
  char lower_[kDisplayLineLength + 1];
  char lowerSent_[kDisplayLineLength + 1];
  CDisplayLineMessage message_;
};

class CStripDisplayWide final : public CStripDisplayVariant {
 public:
  explicit CStripDisplayWide(CMidiOwner& owner);
  void Reset() override;
  void Abbreviate(char*) override {}
  void WriteCell(int line, int column, const char* text) override;
  void Flush(bool forceAll, OutputBudget& budget) override;
  void ShowWelcome() override;
  void SendNotice(const char* text) override;

 private:
  CMidiOwner& owner_;
  OwedLines owed_;
  char16_t upper_[kDisplayLineLength + 1];
  char16_t upperSent_[kDisplayLineLength + 1];
  char16_t lower_[kDisplayLineLength + 1];
  char16_t lowerSent_[kDisplayLineLength + 1];
  CDisplayLineMessage message_;
};
