// A printer that puts its pages into PNG pictures: the sink behind the printer setting
// "png:PATH". It understands what the hardcopy sends, the 9-pin ESC/P bit-image stream and
// the PCL raster stream, plus the plain text around them.
//
// Paper: a US letter page (8.5 x 11 inches), white, with every dot black. The picture has one
// pixel per printer dot: 80 x 72 per inch for ESC/P (bit-image mode 4 columns and 9-pin rows,
// so a hardcopy band shows the screen pixel for pixel), 75 x 75 for PCL. The language is
// known from the first command only one of them has (ESC * with a mode byte, ESC 3, ESC @ ..
// for ESC/P; ESC * with a letter, ESC & .., ESC E for PCL); a page of text alone is drawn at the
// ESC/P resolution. Bit images of other densities and rasters of other resolutions land on
// the nearest pixel.
//
// Text: 10 characters per inch, 6 lines per inch at first, each character drawn with the 8x8
// code page 437 font from the top of its line. CR goes to the left edge, LF down one line
// (ESC/P: also to the left edge, as its printers do), FF ends the page.
// ESC/P: ESC * m nL nH (modes 0..7 of 8 pins, 32..40 of 24 pins), ESC K/L/Y/Z, ESC 3 n, ESC A n,
// ESC 0/1/2, ESC J n, ESC $ nL nH, ESC @ (reset). PCL: ESC * b # W with compression 0, 1 and 2
// (ESC * b # M), ESC * t # R, ESC * r # S / A / B / C, ESC * b # Y, ESC & a # H / V,
// ESC * p # X / Y, ESC E (reset). Other commands are read past.
//
// Pages: a page ends at FF, at a reset (ESC @ or ESC E, the end of a hardcopy), when the paper
// position passes its bottom, and when the sink is closed; it is written then if anything is
// on it. Flush writes the page in progress without ending it. Page 1 goes to PATH, page n to
// PATH with "-n" before ".png" ("hardcopy-2.png"). Pictures are written by devices/png_file.h
// (under a temporary name, then renamed), so a failed write leaves an older picture as it was.
// A PATH that is a character device (/dev/null, a printer) gets every page written into it,
// one after the other; one that is neither a file nor a device (a pipe) cannot be printed to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devices {

class PngPrinter {
 public:
  static constexpr int kUnitsPerInch = 10800;  // positions: divisible by every resolution used
  static constexpr int kPageWidth = kUnitsPerInch * 17 / 2;
  static constexpr int kPageHeight = kUnitsPerInch * 11;
  static constexpr int kMaxPages = 9999;
  static constexpr size_t kMaxGlyphs = 50000;  // per page; more text is dropped

  explicit PngPrinter(const std::string& path);

  // Whether pages can be written: false with the reason when PATH is a directory, a pipe or
  // another special file that is no device, a device that may not be written, or its
  // directory is missing or read-only.
  bool CanWrite(std::string& why) const;
  // One byte of the printer stream; false (with problem()) when a page that ended with it
  // could not be written.
  bool Put(uint8_t byte);
  // Writes the page in progress if it has anything new; it stays open for more.
  bool Flush();
  // Ends the page in progress (written if anything is on it); the next byte starts a new page
  // with the settings of a freshly switched-on printer.
  bool EndPage();

  std::string PagePath(int page) const;
  int pages_written() const { return state_.pages_written; }
  const std::string& problem() const { return state_.problem; }

  // Back to a printer that has printed nothing: page 1 next, no problem.
  void Reset();

 private:
  enum class Language { Unknown, EscP, Pcl };
  enum class Mode { Text, Escape, EscPParams, EscPImage, PclGroup, PclValue, PclData };
  struct Glyph {
    int64_t x, y;
    uint8_t code;
  };
  struct State {
    // the page
    Language language = Language::Unknown;
    int64_t x = 0, y = 0;
    int64_t line_spacing = kUnitsPerInch / 6;
    std::vector<Glyph> glyphs;
    std::vector<uint8_t> dots;  // one byte per pixel once something is drawn
    int width = 0, height = 0, dpi_x = 0, dpi_y = 0;
    bool marked = false, saved = false;
    int page = 1, pages_written = 0;
    std::string problem;
    // the parser
    Mode mode = Mode::Text;
    uint8_t command = 0;
    std::vector<uint8_t> params;
    size_t params_wanted = 0;
    size_t data_left = 0;
    int image_mode = 0;
    int column_byte = 0;  // 24-pin images: the byte of the column that comes next
    uint8_t pcl_parameterized = 0, pcl_group = 0;
    std::string pcl_value;
    // PCL raster state
    int raster_dpi = 75;
    int64_t raster_width = 0;  // dots; 0: to the page edge
    int64_t raster_x = 0;
    bool raster_on = false;
    int compression = 0;
    std::vector<uint8_t> data;  // the data of a PCL command that has it
    bool raster_data = false;   // whether that command is a raster row
  };

  void Text(uint8_t b);
  void Escape(uint8_t b);
  void EscPCommand();
  void EscPImageByte(uint8_t b);
  void PclGroupChar(uint8_t b);
  void PclValueChar(uint8_t b);
  void PclCommand(char param, const std::string& value);
  void RasterRow();
  void SetLanguage(Language l);
  void ChooseResolution();
  void Dot(int64_t x, int64_t y);
  void Down(int64_t units);
  bool Write();
  bool FinishPage();  // writes the page if needed and clears it; the position stays

  std::string path_;
  State state_;
  bool write_failed_ = false;
};

}  // namespace devices
