// The library's message table and its modal boxes: error box, information box, wait box and the
// printer box. Each box picks its text-mode or graphics-mode variant by the current video mode.
#pragma once

#include <string>

namespace uilib {

void InitMessages();
std::string Message(int n);  // entry n of the table, 0..99 ("" when unused)

void ErrorBox(int n);
void InfoBox(const std::string& title, const std::string& line1, const std::string& line2);
void ShowWait();
void CloseWait();
bool PrinterErrorBox(int port);
bool PrinterReady(int port);  // BIOS printer status is exactly 90h

// The graphics variants (graphics screen open).
void GraphicsNoticeBox(const std::string& title, const std::string& line1, const std::string& line2,
                       bool two_lines);
bool GraphicsPrinterErrorBox(int port);

}  // namespace uilib
