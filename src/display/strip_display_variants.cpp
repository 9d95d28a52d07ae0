/*
 * Keeps the text of both lines, as bytes or as UTF-16 units, and turns a line into a display
 * message when it is sent. Each variant holds a current and a last sent copy per line: WriteCell
 * changes the current one, and Flush compares the two, sends what differs or is forced, then
 * updates the sent copy. FlushLines holds that logic for both variants, with OwedLines carrying
 * forced flags and waiting order from one flush to the next. Both variants end in the same message
 * format, the narrow one widening its bytes just before sending.
 */
#include "display/strip_display_variants.h"

#include <cstring>
#include <initializer_list>

#include "display/cell_text.h"
#include "display/strip_display.h"
#include "midi/midi_owner.h"
#include "midi/surface_protocol.h"
#include "midi/wire_budget.h"
#include "platform/ansi_text.h"

namespace {

constexpr char kBlankLine[] = "      |      |      |      |      |      |      |      ";
constexpr char kWelcomeUpper[] = "                    Welcome to the              Plug-in";
constexpr char kWelcomeLower[] = "                    VORTAN KX-4410               v1.21 ";
constexpr char16_t kWideBlankLine[] = u"      |      |      |      |      |      |      |      ";
constexpr char16_t kWideWelcomeUpper[] = u"                    Welcome to the              Plug-in";
constexpr char16_t kWideWelcomeLower[] = u"                    VORTAN KX-4410               v1.21 ";
static_assert(sizeof kBlankLine == kDisplayLineLength + 1 && sizeof kWelcomeUpper == kDisplayLineLength + 1 &&
                  sizeof kWelcomeLower == kDisplayLineLength + 1,
              "display lines are 55 characters");
static_assert(sizeof kWideBlankLine == sizeof kBlankLine * 2 && sizeof kWideWelcomeUpper == sizeof kWelcomeUpper * 2 &&
                  sizeof kWideWelcomeLower == sizeof kWelcomeLower * 2,
              "both variants show the same lines");

// Longest text a wide cell widens; the host's names come in 64-byte buffers.
constexpr std::size_t kWideCellInput = 63;

// Sends each owed line (one that changed since it was last sent, or was forced) that the budget
// carries, the line waiting longest first; the others wait, keeping the moment they began to.
// sendLine(line, text) sends one line, line 0 being the upper one.
template <typename Unit, typename SendLine>
void FlushLines(Unit* const (&current)[2], Unit* const (&sent)[2], OwedLines& owed, bool forceAll, OutputBudget& budget,
                SendLine sendLine) {
  // The terminator is left out of both the comparison and the copy.
  const std::size_t bytes = kDisplayLineLength * sizeof(Unit);
  bool due[2];
  for (int i = 0; i < 2; ++i) {
    // Latched until the line is really sent, so a forced line held back now still goes at a later
    // unforced flush.
    if (forceAll) owed.forced[i] = true;
    due[i] = owed.forced[i] || std::memcmp(current[i], sent[i], bytes) != 0;
    // Text that changed back to what was sent is no longer owed, so the line gives up its place.
    if (!due[i]) owed.waitingSince[i] = 0;
  }
  // Upper before lower unless the lower has waited longer.
  const bool lowerFirst =
      owed.waitingSince[1] != 0 && (owed.waitingSince[0] == 0 || owed.waitingSince[1] < owed.waitingSince[0]);
  bool held = false;
  for (const int i : {lowerFirst ? 1 : 0, lowerFirst ? 0 : 1}) {
    if (!due[i]) continue;
    // Once one line waits, the next waits behind it: the order of waiting is kept.
    held = held || !budget.MaySend(static_cast<uint32_t>(kDisplayMessageLength));
    if (held) {
      // Numbers start at 1 because 0 means not waiting. If both lines are refused, the upper takes
      // 1 and the lower 2. If the upper then goes and changes again while the lower is still held,
      // the lower goes first next time, so a busy upper line cannot starve it.
      if (owed.waitingSince[i] == 0) owed.waitingSince[i] = owed.nextWait++;
      continue;
    }
    sendLine(i, current[i]);
    // Copied only after sending: a line held back must keep differing from its sent copy to stay
    // due.
    std::memcpy(sent[i], current[i], bytes);
    owed.forced[i] = false;
    owed.waitingSince[i] = 0;
  }
}

int LineOfIndex(int index) { return index == 0 ? CStripDisplay::kUpperLine : CStripDisplay::kLowerLine; }

}  // namespace

// Reads exactly kDisplayLineLength units and looks for no terminator, so callers pad first. The
// whole array is sent, so the parts written here must add up to kDisplayMessageLength.
void CDisplayLineMessage::Send(CMidiOwner& owner, int line, const char16_t* units) {
  BYTE* out = bytes_;
  std::memcpy(out, SurfaceProtocol::kSysExHead, SurfaceProtocol::kSysExHeadLength);
  out += SurfaceProtocol::kSysExHeadLength;
  *out++ = SurfaceProtocol::kDisplayLine;
  *out++ = line ? SurfaceProtocol::kUpperLineAddress : SurfaceProtocol::kLowerLineAddress;
  for (std::size_t i = 0; i < kDisplayLineLength; ++i) {
    // SysEx data bytes must stay below 0x80, hence one nibble per byte, highest first: 0x3042 goes
    // out as 3, 0, 4, 2.
    const unsigned unit = units[i];
    *out++ = static_cast<BYTE>((unit >> 12) & 0x0F);
    *out++ = static_cast<BYTE>((unit >> 8) & 0x0F);
    *out++ = static_cast<BYTE>((unit >> 4) & 0x0F);
    *out++ = static_cast<BYTE>(unit & 0x0F);
  }
  *out = SurfaceProtocol::kEndOfExclusive;
  owner.SendLong(static_cast<DWORD>(sizeof bytes_), bytes_);
}

CStripDisplayNarrow::CStripDisplayNarrow(CMidiOwner& owner) : owner_(owner) {
  // Blank rather than undefined, should a flush come before the first Reset.
  Reset();
}

void CStripDisplayNarrow::Reset() {
  for (char* line : {upper_, upperSent_, lower_, lowerSent_}) std::memcpy(line, kBlankLine, sizeof kBlankLine);
  // Current and sent copies are now equal, so only the fresh forced flags make the next flush send
  // the blank lines.
  owed_ = OwedLines();
}

void CStripDisplayNarrow::Abbreviate(char* text) { AbbreviateCellText(text); }

void CStripDisplayNarrow::WriteCell(int line, int column, const char* text) {
  // Copies the full cell width whether or not a terminator comes earlier, so text must come
  // through Abbreviate. At column 7 it fills 7 to 12 and leaves the bar at 13.
  std::memcpy((line ? upper_ : lower_) + column, text, kCellTextLength);
}

void CStripDisplayNarrow::Flush(bool forceAll, OutputBudget& budget) {
  char* const current[2] = {upper_, lower_};
  char* const sent[2] = {upperSent_, lowerSent_};
  FlushLines(current, sent, owed_, forceAll, budget,
             [this](int index, const char* text) { SendLine(LineOfIndex(index), text); });
}

void CStripDisplayNarrow::ShowWelcome() {
  SendLine(CStripDisplay::kUpperLine, kWelcomeUpper);
  SendLine(CStripDisplay::kLowerLine, kWelcomeLower);
}

void CStripDisplayNarrow::SendNotice(const char* text) {
  // A line is read whole: the notice is padded to its length first.
  char line[kDisplayLineLength + 1];
  std::size_t i = 0;
  for (; i < kDisplayLineLength && text[i]; ++i) line[i] = text[i];
  for (; i < kDisplayLineLength; ++i) line[i] = ' ';
  line[kDisplayLineLength] = '\0';
  SendLine(CStripDisplay::kUpperLine, line);
}

// Takes a full line of bytes. Widening happens here rather than in WriteCell, so the buffers and
// their comparison stay in bytes.
void CStripDisplayNarrow::SendLine(int line, const char* text) {
  char16_t units[kDisplayLineLength];
  // A double-byte character makes fewer units than bytes; the rest of the line shows blank.
  const std::size_t widened = WidenAnsiText(text, kDisplayLineLength, units, kDisplayLineLength);
  for (std::size_t i = widened; i < kDisplayLineLength; ++i) units[i] = u' ';
  message_.Send(owner_, line, units);
}

CStripDisplayWide::CStripDisplayWide(CMidiOwner& owner) : owner_(owner) { Reset(); }

void CStripDisplayWide::Reset() {
  for (char16_t* line : {upper_, upperSent_, lower_, lowerSent_})
    std::memcpy(line, kWideBlankLine, sizeof kWideBlankLine);
  owed_ = OwedLines();
}

void CStripDisplayWide::WriteCell(int line, int column, const char* text) {
  std::size_t length = 0;
  while (length < kWideCellInput && text[length] != '\0') ++length;
  char16_t units[kWideCellInput];
  // Widened before it is cut to the cell, so the cut counts characters' units, not bytes, and
  // cannot split a double-byte pair. Three double-byte characters and two ASCII ones are 8 bytes
  // but 5 units, leaving one space of padding.
  const std::size_t widened = WidenAnsiText(text, length, units, kWideCellInput);
  char16_t* cell = (line ? upper_ : lower_) + column;
  for (std::size_t i = 0; i < kCellTextLength; ++i) cell[i] = i < widened ? units[i] : u' ';
}

void CStripDisplayWide::Flush(bool forceAll, OutputBudget& budget) {
  char16_t* const current[2] = {upper_, lower_};
  char16_t* const sent[2] = {upperSent_, lowerSent_};
  FlushLines(current, sent, owed_, forceAll, budget,
             [this](int index, const char16_t* units) { message_.Send(owner_, LineOfIndex(index), units); });
}

void CStripDisplayWide::SendNotice(const char* text) {
  char16_t units[kDisplayLineLength];
  std::size_t i = 0;
  // Goes through unsigned char because a signed char holding 0xE9 would otherwise widen to 0xFFE9.
  for (; i < kDisplayLineLength && text[i]; ++i) units[i] = static_cast<unsigned char>(text[i]);
  for (; i < kDisplayLineLength; ++i) units[i] = u' ';
  message_.Send(owner_, CStripDisplay::kUpperLine, units);
}

void CStripDisplayWide::ShowWelcome() {
  message_.Send(owner_, CStripDisplay::kUpperLine, kWideWelcomeUpper);
  message_.Send(owner_, CStripDisplay::kLowerLine, kWideWelcomeLower);
}
