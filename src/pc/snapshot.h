// PNG pictures of the screen: the text page drawn with the 8x16 font, or the graphics
// framebuffer. Colours come from the 16-colour palette; a file is written under a temporary
// name and renamed at the end, so a failed write leaves any older picture as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace pc {

class Video;

// The 80x25 text page as a 640x400 picture: cells of 8x16 pixels in the attribute's foreground
// (bits 0..3) and background (bits 4..6) colours. Bit 7 (blink) is ignored: every character is
// drawn as in its visible phase. The cursor is not drawn.
bool WriteTextPng(const Video& video, const std::string& path);

// A picture of w x h colour indices (the low 4 bits of each byte), row by row.
bool WritePixelsPng(const uint8_t* indices, int w, int h, const std::string& path);

// The screen as the video mode shows it: the text page in text modes, the graphics framebuffer
// in the graphics mode. False when there is nothing to show or the file cannot be written.
bool WriteScreenPng(Machine& m, const std::string& path);

// The graphics part's picture (provided by the graphics layer); false when it has none.
bool GraphicsFrameForSnapshot(Machine& m, std::vector<uint8_t>& indices, int& w, int& h);

// Reads a PNG as 0xRRGGBB per pixel, row by row. False (w = h = 0) when it cannot be read.
bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint32_t>& rgb);

}  // namespace pc
