// The picture the window host shows, as palette indices: the text screen drawn with the 8x16
// font (640x400) or the graphics framebuffer (640x480), with the text cursor, blinking
// characters and the mouse pointer drawn over it. Turned into RGB only at the end.
#pragma once

#include <cstdint>

#include "hosts/host_common.h"

namespace pc {
struct PointerView;
}

namespace hosts {

constexpr int kPictureWidth = 640;
constexpr int kTextPictureHeight = 400;  // 25 rows of 16 lines
constexpr int kGraphicsPictureHeight = 480;

// Draws the text screen into idx (640x400). cursor_on / blink_on: the blink phases now (the
// cursor and characters with the blink bit show only in their "on" phase).
// rows: the text rows to draw (25 flags; nullptr: all), the others are left as they are.
void DrawTextPicture(const TextScreen& screen, bool cursor_on, bool blink_on, uint8_t* idx,
                     const bool* rows = nullptr);

// Draws a visible graphics pointer over a 640x480 picture: per pixel, screen mask bit 0 and
// cursor bit 0 give black, 0/1 white, 1/0 leave the pixel, 1/1 invert it; the hot spot sits at
// the pointer position.
void DrawGraphicsPointer(const pc::PointerView& pointer, uint8_t* idx);

// Palette indices to 0xAARRGGBB pixels.
void IndicesToArgb(const uint8_t* idx, int count, uint32_t* out);

// The RGB colour of a palette index as 0xFFRRGGBB.
uint32_t ArgbOf(uint8_t index);

}  // namespace hosts
