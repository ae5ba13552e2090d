// PNG pictures of the screen: the text page drawn with the 8x16 font, or the graphics
// framebuffer. Colours come from the 16-colour palette; files are written by
// devices/png_file.h (under a temporary name, then renamed), so a failed write leaves any
// older picture as it was.
#pragma once

#include <cstdint>
#include <string>

#include "pc/machine.h"

namespace pc {
class Video;
}

namespace devices {

// The 80x25 text page as a 640x400 picture: cells of 8x16 pixels in the attribute's foreground
// (bits 0..3) and background (bits 4..6) colours. Bit 7 (blink) is ignored: every character is
// drawn as in its visible phase. The cursor is not drawn.
bool WriteTextPng(const pc::Video& video, const std::string& path);

// A picture of w x h colour indices (the low 4 bits of each byte), row by row.
bool WritePixelsPng(const uint8_t* indices, int w, int h, const std::string& path);

// The screen as the video mode shows it: the text page in text modes, the graphics framebuffer
// in the graphics mode. False when there is nothing to show or the file cannot be written.
bool WriteScreenPng(pc::Machine& m, const std::string& path);

}  // namespace devices
