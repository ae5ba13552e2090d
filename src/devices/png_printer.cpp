/*
 * Turns a printer byte stream into one black-on-white picture per page. Put hands each byte to the
 * handler for the current mode, so an escape sequence may be split across any number of calls; the
 * handlers move the position, queue characters or set dots. Positions are kept in fine units and
 * become pixels late: dots when they are set, characters when the page is written. The first dot
 * of a page fixes its resolution from the printer language known by then. Down and EndPage both
 * finish pages through FinishPage, which writes a page if it has marks that are not saved yet; a
 * failed write reaches Put's caller through write_failed_.
 */
#include "devices/png_printer.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "devices/png_file.h"
#include "pc/fonts.h"

namespace devices {

namespace {

constexpr int kDeviceWaitMs = 3000;  // a device that takes no byte for this long fails the page

// Whether path is a character device (/dev/null, a printer): pages go into it as they are.
bool IsDevice(const std::string& path) {
  // stat follows symbolic links, so a link to a device counts as one; a path that does not exist
  // is no device.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Writes a gray picture into a device; false with the reason when it does not take it all.
bool WritePngToDevice(const std::vector<uint8_t>& gray, int w, int h, const std::string& path,
                      std::string& why) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(w);
  img.height = png_uint_32(h);
  img.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // This first pass compresses just to learn the size; the real pass below fills a buffer of that
  // many bytes. A row is w bytes, one per gray pixel.
  if (!png_image_write_get_memory_size(img, size, 0, gray.data(), w, nullptr)) {
    png_image_free(&img);
    why = "the picture cannot be made";
    return false;
  }
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&img, bytes.data(), &size, 0, gray.data(), w, nullptr)) {
    png_image_free(&img);
    why = "the picture cannot be made";
    return false;
  }
  // O_NONBLOCK makes a stalled device answer EAGAIN, so the wait below can be limited; a blocking
  // write could hang the caller for good.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < size) {
    // A device may take part of the bytes; done keeps the place and the loop offers the rest.
    const ssize_t n = write(fd, bytes.data() + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // The wait starts afresh after every write that makes progress, so a slow device can take
      // far longer than kDeviceWaitMs for a whole page. A timeout or an error event ends the page.
      if (poll(&p, 1, kDeviceWaitMs) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      why = "it took no more bytes";
    } else {
      why = n < 0 ? std::strerror(errno) : "it took no bytes";
    }
    close(fd);
    return false;
  }
  if (close(fd) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

constexpr uint8_t kEsc = 0x1B;
// At 10800 units per inch these divisions leave no remainder: a character is 1080 units wide, a
// 9-pin step is 150, a 24-pin step 60, a decipoint 15 and a PCL unit 36.
constexpr int64_t kCharWidth = PngPrinter::kUnitsPerInch / 10;
constexpr int64_t kPinPitch8 = PngPrinter::kUnitsPerInch / 72;    // 9-pin heads
constexpr int64_t kPinPitch24 = PngPrinter::kUnitsPerInch / 180;  // 24-pin heads
constexpr int64_t kDecipoint = PngPrinter::kUnitsPerInch / 720;
constexpr int64_t kPclUnit = PngPrinter::kUnitsPerInch / 300;
constexpr size_t kPclValueMax = 32;
constexpr size_t kPclDataMax = 65535;
constexpr int kEscPDpiX = 80, kEscPDpiY = 72, kPclDpi = 75;

// Columns per inch of the ESC/P bit-image modes; 0 for a mode this printer does not know.
int ImageDensity(int mode) {
  switch (mode) {
    case 0:
      return 60;
    case 1:
    case 2:
      return 120;
    case 3:
      return 240;
    case 4:
      return 80;
    case 5:
      return 72;
    case 6:
      return 90;
    case 7:
      return 144;
    case 32:
      return 60;
    case 33:
      return 120;
    case 38:
      return 90;
    case 39:
      return 180;
    case 40:
      return 360;
    default:
      return 0;
  }
}

// Each accepted value divides 10800 exactly, and this check keeps raster_dpi, which is used as a
// divisor, from becoming zero.
bool IsPclResolution(long v) {
  return v == 75 || v == 100 || v == 150 || v == 200 || v == 300 || v == 600;
}

}  // namespace

PngPrinter::PngPrinter(const std::string& path) : path_(path) {}

void PngPrinter::Reset() {
  // Drops the page in progress without writing it, together with any half-read command, the
  // language and the page count.
  state_ = State();
  write_failed_ = false;
}

bool PngPrinter::CanWrite(std::string& why) const {
  struct stat st;
  if (stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = path_ + " is a directory";
    return false;
  }
  if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (!S_ISCHR(st.st_mode)) {
      why = path_ + " is neither a file nor a device";
      return false;
    }
    if (access(path_.c_str(), W_OK) != 0) {
      why = "cannot write pictures to " + path_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  // An existing ordinary file is judged by its directory too, since a finished picture replaces it
  // by a rename, which needs write permission there and not on the file.
  const std::string dir = std::filesystem::path(path_).parent_path().string();
  const std::string d = dir.empty() ? "." : dir;
  if (stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(d.c_str(), W_OK) != 0) {
    why = "cannot write pictures to " + d + " (the directory is missing or read-only)";
    return false;
  }
  return true;
}

std::string PngPrinter::PagePath(int page) const {
  if (page <= 1 || IsDevice(path_)) return path_;
  const std::string n = '-' + std::to_string(page);
  // The suffix is matched in any case and kept as written: "a.PNG" gives "a-2.PNG" for page 2,
  // while "a" gives "a-2". A path shorter than four characters cannot hold the suffix.
  const size_t dot = path_.size() >= 4 ? path_.size() - 4 : std::string::npos;
  if (dot != std::string::npos && strcasecmp(path_.c_str() + dot, ".png") == 0)
    return path_.substr(0, dot) + n + path_.substr(dot);
  return path_ + n;
}

bool PngPrinter::Put(uint8_t b) {
  // The handlers return nothing, so Write raises this flag for them. It is cleared for every byte,
  // so a failure is reported once, with the byte that caused it.
  write_failed_ = false;
  State& s = state_;
  switch (s.mode) {
    case Mode::Text:
      Text(b);
      break;
    case Mode::Escape:
      Escape(b);
      break;
    case Mode::EscPParams:
      s.params.push_back(b);
      if (s.params.size() == s.params_wanted) EscPCommand();
      break;
    case Mode::EscPImage:
      EscPImageByte(b);
      break;
    case Mode::PclGroup:
      PclGroupChar(b);
      break;
    case Mode::PclValue:
      PclValueChar(b);
      break;
    case Mode::PclData:
      // Bytes over the limit are dropped but still counted in data_left; otherwise the tail of an
      // oversized block would be printed as text.
      if (s.data.size() < kPclDataMax) s.data.push_back(b);
      if (--s.data_left == 0) {
        s.mode = Mode::Text;
        if (s.raster_data) RasterRow();
      }
      break;
  }
  return !write_failed_;
}

void PngPrinter::Text(uint8_t b) {
  State& s = state_;
  switch (b) {
    case kEsc:
      s.mode = Mode::Escape;
      return;
    case '\r':
      s.x = 0;
      return;
    case '\n':
      if (s.language != Language::Pcl) s.x = 0;
      Down(s.line_spacing);
      return;
    case '\f':
      EndPage();
      return;
    case '\b':
      s.x = s.x >= kCharWidth ? s.x - kCharWidth : 0;
      return;
    case '\t':
      // Goes to the next multiple of 8 columns, even from a tab stop: 0 goes to 8640 units, and
      // 8640 to 17280.
      s.x = (s.x / (8 * kCharWidth) + 1) * 8 * kCharWidth;
      return;
    default:
      break;
  }
  if (b < 0x20) return;
  // A line holds 85 characters (91800 / 1080); further ones are dropped, not wrapped. A space
  // moves the position but does not mark the page, so a page of blanks is not written.
  if (b != ' ' && s.x + kCharWidth <= kPageWidth && s.glyphs.size() < kMaxGlyphs) {
    s.glyphs.push_back({s.x, s.y, b});
    s.marked = true;
    s.saved = false;
  }
  if (s.x < kPageWidth) s.x += kCharWidth;
}

void PngPrinter::Escape(uint8_t b) {
  State& s = state_;
  // Text is the outcome unless a branch below picks another mode, so a command without parameters
  // is complete with this byte.
  s.mode = Mode::Text;
  s.command = b;
  s.params.clear();
  auto params = [&](size_t n) {
    s.params_wanted = n;
    s.mode = Mode::EscPParams;
  };
  if (b >= 0x21 && b <= 0x2F) {  // PCL parameterized; ESC * may still be an ESC/P image
    s.pcl_parameterized = b;
    s.mode = Mode::PclGroup;
    return;
  }
  switch (b) {
    case '3':
    case 'A':
    case 'J':
      SetLanguage(Language::EscP);
      params(1);
      return;
    case '$':
      SetLanguage(Language::EscP);
      params(2);
      return;
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
      if (s.language == Language::Pcl) return;  // PCL display functions: nothing to print
      SetLanguage(Language::EscP);
      params(2);
      return;
    case '0':
    case '1':
    case '2':
      SetLanguage(Language::EscP);
      // The spacings come to 1350, 1050 and 1800 units.
      s.line_spacing = b == '0' ? kUnitsPerInch / 8 : b == '1' ? 7 * kPinPitch8 : kUnitsPerInch / 6;
      return;
    case '@':
      SetLanguage(Language::EscP);
      EndPage();
      return;
    case 'E':
      if (s.language == Language::EscP) return;  // ESC/P: bold, nothing to draw
      SetLanguage(Language::Pcl);
      EndPage();
      return;
    default:
      return;  // a command without parameters that changes nothing drawn
  }
}

void PngPrinter::EscPCommand() {
  State& s = state_;
  s.mode = Mode::Text;
  const std::vector<uint8_t>& p = s.params;
  switch (s.command) {
    case '3':
      // ESC 3 with 24 gives 24 * 50 = 1200 units, exactly the height of eight 9-pin rows (8 *
      // 150), so image bands meet without a gap.
      s.line_spacing = p[0] * (kUnitsPerInch / 216);
      return;
    case 'A':
      s.line_spacing = p[0] * kPinPitch8;
      return;
    case 'J':
      Down(p[0] * (kUnitsPerInch / 216));
      return;
    case '$':
      s.x = (p[0] + 256 * p[1]) * (kUnitsPerInch / 60);
      return;
    case '*':
      s.image_mode = p[0];
      // The count is in columns, and a 24-pin column has three bytes: 224 and 1 mean 224 + 256 =
      // 480 columns, which is 1440 bytes in mode 33.
      s.data_left = static_cast<size_t>(p[1] + 256 * p[2]) * (p[0] >= 32 ? 3 : 1);
      break;
    default:  // K, L, Y, Z: modes 0..3
      s.image_mode = s.command == 'K' ? 0 : s.command == 'L' ? 1 : s.command == 'Y' ? 2 : 3;
      s.data_left = static_cast<size_t>(p[0] + 256 * p[1]);
      break;
  }
  s.column_byte = 0;
  // An empty image must not enter image mode: EscPImageByte decrements data_left before testing
  // it, and zero would wrap round to a huge count.
  if (s.data_left > 0) s.mode = Mode::EscPImage;
}

void PngPrinter::EscPImageByte(uint8_t b) {
  State& s = state_;
  const int density = ImageDensity(s.image_mode);
  const bool pins24 = s.image_mode >= 32;
  // With an unknown mode the bytes are still counted off but draw nothing and move nothing, so the
  // text after the image is read correctly.
  if (density > 0) {
    const int64_t pitch = pins24 ? kPinPitch24 : kPinPitch8;
    // The top bit is the top pin. Byte 1 of a 24-pin column starts 8 * 60 = 480 units below byte
    // 0; with 8 pins column_byte stays 0.
    for (int l = 0; l < 8; ++l)
      if (b & (0x80 >> l)) Dot(s.x, s.y + (s.column_byte * 8 + l) * pitch);
  }
  if (pins24 && ++s.column_byte < 3) {
    // more bytes of this column
  } else {
    s.column_byte = 0;
    if (density > 0) s.x += kUnitsPerInch / density;
  }
  if (--s.data_left == 0) s.mode = Mode::Text;
}

void PngPrinter::PclGroupChar(uint8_t b) {
  State& s = state_;
  if (b >= 0x60 && b <= 0x7E) {
    SetLanguage(Language::Pcl);
    s.pcl_group = b;
    s.pcl_value.clear();
    s.mode = Mode::PclValue;
  } else if (s.pcl_parameterized == '*') {  // ESC * m nL nH: an ESC/P bit image
    SetLanguage(Language::EscP);
    s.command = '*';
    // This byte was the mode, so it becomes the first of the three parameters and two more are
    // awaited.
    s.params.assign(1, b);
    s.params_wanted = 3;
    s.mode = Mode::EscPParams;
  } else {
    s.mode = Mode::Text;  // not a command: dropped
  }
}

void PngPrinter::PclValueChar(uint8_t b) {
  State& s = state_;
  const bool value_char = (b >= '0' && b <= '9') || b == '+' || b == '-' || b == '.';
  if (value_char) {
    if (s.pcl_value.size() < kPclValueMax) {
      s.pcl_value.push_back(static_cast<char>(b));
    } else {
      s.mode = Mode::Text;  // no command has such a value: dropped
    }
    return;
  }
  if (b >= 0x60 && b <= 0x7E) {  // a parameter that another one follows
    // The value is copied out first, so that the next parameter starts with an empty one. In ESC *
    // b 2 m 40 W, the "m" runs command M with "2" and the "W" then runs with "40".
    const std::string value = s.pcl_value;
    s.pcl_value.clear();
    PclCommand(static_cast<char>(b - 0x20), value);
  } else if (b >= 0x40 && b <= 0x5E) {  // the last parameter
    // Set before the call, because PclCommand may switch to PclData and that choice must stand.
    s.mode = Mode::Text;
    PclCommand(static_cast<char>(b), s.pcl_value);
  } else {
    s.mode = Mode::Text;  // broken: dropped
  }
}

void PngPrinter::PclCommand(char param, const std::string& value) {
  State& s = state_;
  const double v = value.empty() ? 0 : std::strtod(value.c_str(), nullptr);
  const bool relative = !value.empty() && (value[0] == '+' || value[0] == '-');
  // Limited before the conversion, since casting a double that does not fit a long is undefined;
  // the limit also keeps the products with unit sizes well inside 64 bits.
  const long n = v > 1e9 ? 1000000000L : v < -1e9 ? -1000000000L : static_cast<long>(v);
  auto place = [&](int64_t& pos, int64_t unit, int64_t limit) {
    // A signed value moves from the current position, an unsigned one counts from the edge: "+30"
    // in decipoints adds 450 units. The result is then held on the page, so positioning does not
    // end a page as Down can.
    const int64_t to = (relative ? pos : 0) + n * unit;
    pos = to < 0 ? 0 : to > limit ? limit : to;
  };
  const char p = static_cast<char>(s.pcl_parameterized), g = static_cast<char>(s.pcl_group);
  // W takes data in whatever group it appears. The bytes have to be swallowed even when they are
  // not a raster row, or they would be taken for text and commands.
  if (param == 'W' || (p == '&' && g == 'p' && param == 'X')) {  // data follows
    s.raster_data = p == '*' && g == 'b' && param == 'W';
    s.data.clear();
    s.data_left = n > 0 ? static_cast<size_t>(n) : 0;
    if (s.data_left > 0) {
      s.mode = Mode::PclData;
    } else if (s.raster_data) {
      RasterRow();  // an empty row: white
    }
    return;
  }
  if (p == '*' && g == 't' && param == 'R' && IsPclResolution(n))
    s.raster_dpi = static_cast<int>(n);
  if (p == '*' && g == 'r' && param == 'S') s.raster_width = n > 0 ? n : 0;
  if (p == '*' && g == 'r' && param == 'A') {
    s.raster_on = true;
    // A value of 1 starts the raster at the current column, any other at the left edge.
    s.raster_x = n == 1 ? s.x : 0;
  }
  if (p == '*' && g == 'r' && (param == 'B' || param == 'C')) s.raster_on = false;
  if (p == '*' && g == 'b' && param == 'M') s.compression = static_cast<int>(n);
  if (p == '*' && g == 'b' && param == 'Y' && n > 0) Down(n * (kUnitsPerInch / s.raster_dpi));
  if (p == '&' && g == 'a' && param == 'H') place(s.x, kDecipoint, kPageWidth);
  if (p == '&' && g == 'a' && param == 'V') place(s.y, kDecipoint, kPageHeight - 1);
  if (p == '*' && g == 'p' && param == 'X') place(s.x, kPclUnit, kPageWidth);
  if (p == '*' && g == 'p' && param == 'Y') place(s.y, kPclUnit, kPageHeight - 1);
}

void PngPrinter::RasterRow() {
  State& s = state_;
  // The widest row that can matter is 5100 dots at 600 per inch, so 638 bytes. This caps
  // unpacking, where two bytes of input may grow to 256.
  const size_t max_bytes = static_cast<size_t>(kPageWidth / (kUnitsPerInch / 600) / 8 + 1);
  std::vector<uint8_t> row;
  const std::vector<uint8_t>& d = s.data;
  // An unknown compression leaves the row empty: nothing is drawn, but the paper still advances.
  if (s.compression == 0) {
    row.assign(d.begin(), d.begin() + static_cast<long>(std::min(d.size(), max_bytes)));
  } else if (s.compression == 1) {  // pairs of repeat count - 1 and byte
    for (size_t i = 0; i + 1 < d.size() && row.size() < max_bytes; i += 2)
      row.insert(row.end(), std::min<size_t>(d[i] + 1u, max_bytes - row.size()), d[i + 1]);
  } else if (s.compression == 2) {  // TIFF PackBits
    for (size_t i = 0; i < d.size() && row.size() < max_bytes;) {
      // Read as signed: 0 to 127 copies the next c + 1 bytes, while a negative count repeats one
      // byte 1 - c times. FE AA has c = -2 and gives AA three times; -128 does nothing. Input that
      // ends early just ends the row.
      const int c = static_cast<int8_t>(d[i++]);
      if (c >= 0) {
        for (int k = 0; k <= c && i < d.size() && row.size() < max_bytes; ++k)
          row.push_back(d[i++]);
      } else if (c != -128 && i < d.size()) {
        row.insert(row.end(), std::min<size_t>(static_cast<size_t>(1 - c), max_bytes - row.size()),
                   d[i++]);
      }
    }
  }
  if (!s.raster_on) {  // an implicit start at the left edge
    s.raster_on = true;
    s.raster_x = 0;
  }
  const int64_t unit = kUnitsPerInch / s.raster_dpi;
  // At 300 dots per inch a dot is 36 units and a pixel 144, so four neighbouring dots share a
  // pixel, which turns black if any of them is set.
  for (size_t k = 0; k < row.size() * 8; ++k) {
    if (s.raster_width > 0 && static_cast<int64_t>(k) >= s.raster_width) break;
    if (row[k / 8] & (0x80 >> (k % 8))) Dot(s.raster_x + static_cast<int64_t>(k) * unit, s.y);
  }
  Down(unit);
}

void PngPrinter::SetLanguage(Language l) {
  State& s = state_;
  // Queued text does not block the change, since characters hold positions and not pixels.
  if (s.language == l || !s.dots.empty()) return;  // dots keep the resolution they have
  s.language = l;
}

// The picture's pixels per inch: those of the page's language, ESC/P's when it is unknown.
void PngPrinter::ChooseResolution() {
  State& s = state_;
  const bool pcl = s.language == Language::Pcl;
  s.dpi_x = pcl ? kPclDpi : kEscPDpiX;
  s.dpi_y = pcl ? kPclDpi : kEscPDpiY;
  // Rounded up so that a partial pixel at the edge is kept: PCL's 637.5 columns become 638, by 825
  // rows. ESC/P gives 680 by 792.
  s.width = static_cast<int>((int64_t{kPageWidth} * s.dpi_x + kUnitsPerInch - 1) / kUnitsPerInch);
  s.height = static_cast<int>((int64_t{kPageHeight} * s.dpi_y + kUnitsPerInch - 1) / kUnitsPerInch);
}

void PngPrinter::Dot(int64_t x, int64_t y) {
  State& s = state_;
  if (s.dots.empty()) {
    ChooseResolution();
    s.dots.assign(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), 0);
  }
  const int64_t px = x * s.dpi_x / kUnitsPerInch, py = y * s.dpi_y / kUnitsPerInch;
  // Dots off the page are dropped here, so callers need not clip.
  if (px < 0 || py < 0 || px >= s.width || py >= s.height) return;
  s.dots[static_cast<size_t>(py * s.width + px)] = 1;
  s.marked = true;
  s.saved = false;
}

void PngPrinter::Down(int64_t units) {
  State& s = state_;
  s.y += units;
  // With 1800-unit lines, the 66th line feed brings y to 118800, which finishes the page and
  // leaves y at 0. A long move can pass several pages, but blank ones are neither written nor
  // numbered.
  while (s.y >= kPageHeight) {  // off the bottom: the rest goes on the next page
    FinishPage();
    s.y -= kPageHeight;
  }
}

bool PngPrinter::Write() {
  State& s = state_;
  if (s.page > kMaxPages) {
    s.problem = "more than " + std::to_string(kMaxPages) + " pages were printed to " + path_;
    write_failed_ = true;
    return false;
  }
  if (s.dots.empty()) ChooseResolution();  // text only
  const size_t w = static_cast<size_t>(s.width), h = static_cast<size_t>(s.height);
  std::vector<uint8_t> gray(w * h, 255);
  for (size_t i = 0; i < s.dots.size(); ++i)
    if (s.dots[i]) gray[i] = 0;
  for (const Glyph& g : s.glyphs) {
    const uint8_t* rows = pc::Glyph8x8(g.code);
    // Characters are 8 pixels wide whatever the resolution: at 80 per inch that fills the
    // 1080-unit cell exactly, at 75 the cell is 8.1 pixels. Parts beyond the right or bottom edge
    // are cut off.
    const int64_t px = g.x * s.dpi_x / kUnitsPerInch, py = g.y * s.dpi_y / kUnitsPerInch;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if ((rows[r] & (0x80 >> c)) && px + c < s.width && py + r < s.height)
          gray[static_cast<size_t>(py + r) * w + static_cast<size_t>(px + c)] = 0;
  }
  const std::string file = PagePath(s.page);
  // A device cannot be replaced by a renamed picture: the page goes into it.
  std::string why;
  if (IsDevice(file) ? !WritePngToDevice(gray, s.width, s.height, file, why)
                     : !WritePng(gray.data(), s.width, s.height, PngFormat::Gray, file)) {
    s.problem = "cannot write the picture " + file + (why.empty() ? "" : ": " + why);
    write_failed_ = true;
    return false;
  }
  // A page written by Flush and written again after more marks keeps its number, so it counts
  // once.
  if (s.page > s.pages_written) s.pages_written = s.page;
  s.saved = true;
  return true;
}

bool PngPrinter::Flush() {
  write_failed_ = false;
  // A failed write leaves saved false, so the same page is tried again by the next Flush or when
  // it ends.
  return !state_.marked || state_.saved || Write();
}

bool PngPrinter::FinishPage() {
  State& s = state_;
  const bool ok = !s.marked || s.saved || Write();
  // The number advances and the page is cleared even if writing failed, so a lost page leaves a
  // gap in the numbering and is not retried.
  if (s.marked) ++s.page;
  s.glyphs.clear();
  s.dots = {};
  s.marked = s.saved = false;
  return ok;
}

bool PngPrinter::EndPage() {
  State& s = state_;
  const bool ok = FinishPage();
  // These resets belong here and not in FinishPage, because a raster or text that runs over the
  // bottom must continue with its column and settings. The language is kept for the next page.
  s.x = s.y = 0;
  s.line_spacing = kUnitsPerInch / 6;
  s.raster_dpi = kPclDpi;
  s.raster_width = 0;
  s.raster_x = 0;
  s.raster_on = false;
  s.compression = 0;
  return ok;
}

}  // namespace devices
