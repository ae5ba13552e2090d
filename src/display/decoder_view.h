// Protocol decoding on the main screen: the decoder setup of the D key (a list of the decoders
// that read channels, then the channel assignment and the options in input boxes, then
// optionally a decoder stacked on top) and the annotation rows that DrawTraces draws in the
// free band below the traces, for the samples on screen, so that they follow scroll, zoom and
// scan and are printed with the hardcopy. With no decoder chosen nothing of this is drawn.
//
// Each shown row is one annotation row of a decoder ("uart rx-data"): its label in the small
// font, then a box per annotation from its first to its last sample with the longest of its
// texts that fits the box in the 8x8 font (a mark for an annotation of a single point).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/decoder.h"

namespace display {

// The band below the traces: row k (from 0) has its label at kAnnotationTop + k *
// kAnnotationRowPitch and its boxes from 10 pixels below that to 28 below; the texts of the boxes
// have their top 5 pixels below the box's top.
constexpr int kAnnotationTop = 344;
constexpr int kAnnotationRowPitch = 32;
constexpr int kAnnotationRows = 4;
constexpr int kAnnotationBoxOffset = 10, kAnnotationBoxHeight = 18, kAnnotationTextOffset = 5;
constexpr int kAnnotationLabelColour = 11, kAnnotationBoxColour = 15, kAnnotationTextColour = 14;
constexpr int kAnnotationErrorColour = 12;

// A row of the band: a decoder's annotation row ("rx-data"), or one class when the decoder
// has no rows (row_id empty, then ann_class names it).
struct AnnotationRow {
  std::string decoder, row_id, ann_class;
  bool operator==(const AnnotationRow&) const = default;
};

struct DecoderViewState {
  std::vector<decode::DecoderChoice> stack;  // empty: no decoder chosen, the screen as without
  // The decoding of the capture drawn last: its samples and period, what came out.
  bool decoded = false;
  double period_us = 0;
  std::vector<uint8_t> samples;
  std::vector<decode::Annotation> annotations;
  std::string error;  // why the capture could not be decoded
};
DecoderViewState& DecoderView();
void ResetDecoderView();

// The rows the band shows for these annotations, in the order of the stack: of each decoder
// its rows whose id ends in "data" (not the bits), or else its first row that is not about
// bits or warnings; at most kAnnotationRows in all.
std::vector<AnnotationRow> ShownRows(const std::vector<decode::Annotation>& anns);

// Draws the band for the stretch of the capture file shown from `position` at `zoom` (after
// the traces, which DrawTraces has just drawn, `samples_drawn` of them): decodes the file
// again when its samples changed. Does nothing while no decoder is chosen.
void DrawAnnotations(const std::string& fileName, uint16_t position, uint8_t zoom,
                     int samples_drawn);

// The band of the zoomed-out view (display/overview.h): `per_column` samples a pixel column
// from sample `position` on, over `columns` columns, decoded from these samples. A box with
// room for a text shows it; a narrower one is a mark, and a dense run of marks one block.
void DrawAnnotationsOverview(int64_t position, int64_t per_column, int columns,
                             const std::vector<uint8_t>& samples, double period_us);

// The box of one channel or option in the setup (pixels, 8x8 font): its description from
// kFirstLine, a line each kLinePitch, then what it takes and its default; the field of 20
// characters at (kTextX, kFieldY); a refusal in kRefusalColour from kRefusalY; the keys at kHintY.
namespace setup_box {
constexpr int kX1 = 100, kY1 = 140, kX2 = 540, kY2 = 300;
constexpr int kTextX = 112, kFirstLine = 162, kLinePitch = 12;
constexpr size_t kLineChars = 52;
constexpr size_t kDescLines = 3, kRefusalLines = 3;
constexpr int kFieldY = 214, kRefusalY = 234, kHintY = 284;
constexpr int kTextColour = 0, kRefusalColour = 4, kHintColour = 1;
constexpr int kFieldTextColour = 15;
}  // namespace setup_box

// The D key: the decoder setup. In the list of decoders letters typed move to the first
// decoder starting with them; "no decoder" clears the choice. Each channel and option then has
// a box that shows its description, what it takes and its value (the current one or the
// default: Enter keeps it); an option that lists its values offers them in the list chooser.
// Esc in the decoder list or the first box leaves everything as it was; Esc in a later box
// takes its value and keeps the rest of that decoder's boxes as shown; Esc in the list of
// decoders to stack stacks none. A setting that is refused, or that the capture shown cannot
// be decoded with, reopens only its box, with what was typed and the reason; Esc there leaves
// everything as it was. A refusal of no one setting is told in information boxes and the
// previous choice stays. When a capture is shown its traces and the band are to be drawn
// again: true then (the choice changed).
bool DecoderSetupDialog();

// A decoder's entry in the setup's lists (cp437): its id padded to 13 columns, then its long
// name, the whole entry at most 30 characters and cut at the end of a word of the long name
// (a first word too long for the rest is cut).
std::string DecoderEntry(const decode::DecoderInfo& d);

// A message cut into lines of at most `width` characters at blanks (a longer word is cut).
std::vector<std::string> WrapMessage(const std::string& text, size_t width);

}  // namespace display
