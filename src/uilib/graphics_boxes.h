// Helpers of the graphics variants of the message boxes (the boxes are declared in messages.h).
#pragma once

#include <string>

namespace uilib {

// A line of the graphics information box: leading spaces removed, widened by one space on each
// side until it is at least 35 characters long, then cut to 35.
std::string CentreNoticeLine(const std::string& line);

// Geometry of the graphics notice box, in screen pixels.
namespace notice_box {
constexpr int kX1 = 150, kY1 = 170, kX2 = 490, kY2 = 300;
// The "[OK]" button as the mouse reports it (pixel + 1).
constexpr int kOkX1 = 295, kOkX2 = 343, kOkY1 = 238, kOkY2 = 253;
}  // namespace notice_box

}  // namespace uilib
