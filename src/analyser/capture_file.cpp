#include "analyser/capture_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <vector>

#include "analyser/shared_state.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/numbers.h"
#include "rtl/temp_file.h"
#include "uilib/lib_state.h"
#include "uilib/services.h"

namespace analyser {

namespace {

constexpr char kCtrlZ = 26;
constexpr int kHeaderBytes = 18;  // "WVFM" and a 10-character period, each with CR LF
constexpr int kSampleBytes = 5;   // a three-digit sample with CR LF

// Byte files opened for reading only (read-only files too), then the mode as it was.
struct ReadOnlyMode {
  int was = rtl::FileMode();
  ReadOnlyMode() { rtl::SetFileMode(0); }
  ~ReadOnlyMode() { rtl::SetFileMode(was); }
};

void WriteSample(rtl::TextFile& f, uint8_t v) {
  rtl::WriteText(f, CaptureSampleLine(v));
}

// True when both DOS names stand for the same host file (a copy onto itself would empty it).
bool SameFile(const std::string& a, const std::string& b) {
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  std::string ha, hb;
  if (!dos || dos->HostPathOf(a, ha) != 0 || dos->HostPathOf(b, hb) != 0) return false;
  return ha == hb;
}

// Copies the open source into the open target in blocks; false when a read or write failed
// or the target took fewer bytes (I/O checks are off).
bool CopyBlocks(rtl::ByteFile& in, rtl::ByteFile& out) {
  std::array<char, kCopyBlock> buf;
  for (;;) {
    size_t got = 0, put = 0;
    rtl::BlockRead(in, buf.data(), buf.size(), &got);
    if (rtl::IOResult() != 0) return false;
    if (got == 0) return true;
    rtl::BlockWrite(out, buf.data(), got, &put);
    if (rtl::IOResult() != 0 || put < got) return false;
  }
}

}  // namespace

std::string CaptureFileHeader(double period_us) {
  return std::string(kCaptureSignature) + "\r\n" + rtl::FormatReal(period_us, 3, 10) + "\r\n";
}

std::string CaptureSampleLine(uint8_t sample) {
  return rtl::FormatInt(sample) + "\r\n";
}

void WriteCaptureSamples(std::span<const uint8_t> samples, double period) {
  int err = 0;
  {
    rtl::IoChecksOff quiet;
    rtl::TempFile temp(kCaptureFile, kCaptureTempStem);
    rtl::TextFile f;
    if (!temp.ok()) err = 5;  // every temporary name is taken
    if (!err) {
      rtl::Assign(f, temp.name());
      rtl::Rewrite(f);
      err = rtl::IOResult();
    }
    if (!err) {
      temp.Created();
      rtl::WriteText(f, CaptureFileHeader(period));
      for (const uint8_t v : samples) WriteSample(f, v);
      rtl::Close(f);
      err = rtl::IOResult();
      if (err != 0) {
        rtl::Close(f);  // the handle, now that the error no longer blocks file operations
        rtl::IOResult();
        temp.Remove();  // the old capture stays as it was
      } else {
        if (uilib::FileExists(kCaptureFile)) {
          rtl::Erase(kCaptureFile);
          err = rtl::IOResult();
        }
        if (err != 0) {
          temp.Remove();
        } else {
          // A failed rename keeps the complete new capture in the temporary file: the old
          // one is gone and the capture exists nowhere else.
          rtl::RenameFile(temp.name(), kCaptureFile);
          err = rtl::IOResult();
          temp.Keep();
        }
      }
    }
  }
  if (err != 0) rtl::RunError(err);
}

void WriteCaptureFile(std::span<const uint8_t> buffer, uint8_t trigger_slot, uint16_t last_index,
                      double period) {
  const size_t ring = static_cast<size_t>(kPreTriggerLast) + 1;
  if (buffer.size() < ring) return;
  const size_t last = std::min<size_t>(last_index, buffer.size() - 1);
  // Oldest first: the ring after the trigger slot, then up to it, then the post-trigger run.
  std::vector<uint8_t> samples;
  samples.reserve(last + 1);
  for (size_t s = size_t{trigger_slot} + 1; s < ring; ++s)
    if (buffer[s] != kEmptySlot) samples.push_back(buffer[s]);
  for (size_t s = 0; s <= trigger_slot; ++s)
    if (buffer[s] != kEmptySlot) samples.push_back(buffer[s]);
  for (size_t s = ring; s <= last; ++s) samples.push_back(buffer[s]);
  WriteCaptureSamples(samples, period);
}

int32_t CaptureFileSize(const std::string& name) {
  rtl::IoChecksOff quiet;
  ReadOnlyMode mode;
  rtl::ByteFile f;
  rtl::Assign(f, name);
  rtl::Reset(f);
  if (rtl::IOResult() != 0) return -1;
  const int64_t size = rtl::FileSize(f);
  rtl::Close(f);
  rtl::IOResult();
  return static_cast<int32_t>(size);
}

uint16_t CaptureLengthOf(const std::string& name) {
  long long lines = 0;
  {
    DosCaptureLines source(name);
    CaptureReader reader(source);
    lines = static_cast<long long>(reader.CountLines());
    source.Close();
  }
  if (lines >= 2) return static_cast<uint16_t>(lines - 2);
  ReadOnlyMode mode;
  rtl::ByteFile f;
  rtl::Assign(f, name);
  rtl::Reset(f);
  const int64_t size = rtl::FileSize(f);
  rtl::Close(f);
  return static_cast<uint16_t>((size - kHeaderBytes) / kSampleBytes);
}

bool CheckCaptureFile(const std::string& name) {
  // A device holds no capture (reading CON would wait for typed lines, AUX is not ready).
  if (pc::Dos::IsDevice(name) || !uilib::FileExists(name)) {
    uilib::Beep(100);
    return false;
  }
  ViewState& view = Analyser().view;
  view.CaptureLength = CaptureLengthOf(name);
  view.ViewPosition = 0;
  view.ZoomFactor = kDefaultZoom;
  uilib::Lib().Escaped = false;
  DosCaptureLines source(name);
  CaptureReader reader(source);
  const bool signed_file = reader.ReadSignature();
  source.Close();
  return signed_file;
}

void StoreCaptureAs(const std::string& source, const std::string& target) {
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  if (!dos) return;
  std::string src = source;
  if (!src.empty() && src[0] == '\\') src.erase(0, 1);
  const size_t cut = src.rfind('\\');
  const std::string dir = cut == std::string::npos ? "" : src.substr(0, cut + 1);
  pc::dos::SearchRec rec;
  if (dos->FindFirst(src, pc::dos::kAnyFile, rec) != 0) return;
  if (rec.name == "." && dos->FindNext(rec) != 0) return;
  if (rec.name == ".." && dos->FindNext(rec) != 0) return;
  const std::string from = dir + rec.name;
  if (SameFile(from, target)) return;

  rtl::IoChecksOff quiet;
  rtl::ByteFile in, out;
  {
    ReadOnlyMode mode;
    rtl::Assign(in, from);
    rtl::Reset(in);
  }
  if (rtl::IOResult() != 0) return;
  // A device (PRN, CON, NUL, AUX ...) takes the bytes as they come; there is no older file
  // to keep, and a device that fails simply ends the copy.
  if (pc::Dos::IsDevice(target)) {
    rtl::Assign(out, target);
    rtl::Rewrite(out);
    if (rtl::IOResult() == 0) {
      CopyBlocks(in, out);
      rtl::Close(out);
      rtl::IOResult();
    }
    rtl::Close(in);
    rtl::IOResult();
    return;
  }
  // The copy goes to a temporary file beside the target first, so that a copy that falls
  // short leaves an older file of the target's name as it was. The source still holds the
  // capture, so every failure removes the temporary file.
  rtl::TempFile temp(target, "STORE");
  if (temp.ok()) {
    rtl::Assign(out, temp.name());
    rtl::Rewrite(out);
  }
  if (!temp.ok() || rtl::IOResult() != 0) {
    rtl::Close(in);
    rtl::IOResult();
    return;
  }
  temp.Created();
  bool complete = CopyBlocks(in, out);
  rtl::Close(out);
  if (rtl::IOResult() != 0) complete = false;
  rtl::Close(in);
  rtl::IOResult();
  if (complete && uilib::FileExists(target)) {
    rtl::Erase(target);
    complete = rtl::IOResult() == 0;
  }
  if (complete) {
    rtl::RenameFile(temp.name(), target);
    if (rtl::IOResult() == 0) {
      temp.Keep();
      return;
    }
  }
  temp.Remove();  // a short copy would pass for the capture; a name DOS refuses gets none
}

DosCaptureLines::DosCaptureLines(const std::string& name) {
  rtl::Assign(file_, name);
  rtl::Reset(file_);
  Take();
}

DosCaptureLines::~DosCaptureLines() {
  if (!opened()) return;
  rtl::IoChecksOff quiet;  // an unwinding program must not fail here
  rtl::Close(file_);
  rtl::IOResult();
}

void DosCaptureLines::Take() {
  if (const int e = rtl::IOResult(); e != 0 && error_ == 0) error_ = e;
}

void DosCaptureLines::Close() {
  if (!opened()) return;
  rtl::Close(file_);
  Take();
}

bool DosCaptureLines::Next(std::string& line, size_t max) {
  if (!opened() || error_ != 0) return false;
  const bool at_end = rtl::Eof(file_);
  Take();
  if (at_end || error_ != 0) return false;
  rtl::ReadLn(file_, line, max);
  Take();
  return error_ == 0;
}

bool TextCaptureLines::Next(std::string& line, size_t max) {
  if (ended_ || pos_ >= text_.size() || text_[pos_] == kCtrlZ) {
    ended_ = true;
    return false;
  }
  size_t end = pos_;
  while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n' && text_[end] != kCtrlZ)
    ++end;
  line.assign(text_.substr(pos_, std::min(end - pos_, max)));
  pos_ = end;
  if (pos_ < text_.size() && text_[pos_] == '\r') {
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  } else if (pos_ < text_.size() && text_[pos_] == '\n') {
    ++pos_;
  }
  return true;
}

SampleLine ParseSampleLine(std::string_view line) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  SampleLine s;
  size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (i == line.size()) return s;
  size_t end = i;
  while (end < line.size() && !blank(line[end])) ++end;
  const std::string_view token = line.substr(i, end - i);
  s.kind = SampleLine::Kind::kNotANumber;
  bool hex = false;
  if (!rtl::ParseIntToken(token, s.value, &hex)) return s;
  s.kind = SampleLine::Kind::kSample;
  while (end < line.size() && blank(line[end])) ++end;
  s.plain = !hex && end == line.size();
  return s;
}

bool ParseCapturePeriod(std::string_view line, double& us) {
  std::string t;
  for (const char c : line)
    if (c != ' ' && c != '\t') t += c == ',' ? '.' : c;
  auto digits = [&t](size_t& i) {
    const size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  // sign? digits [. digits] [e sign? digits], with at least one digit before the exponent
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t mantissa = digits(i);
  if (i < t.size() && t[i] == '.') mantissa += digits(++i);
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits(i) == 0) return false;
  }
  if (i != t.size()) return false;
  const char* from = t.data() + (t[0] == '+' ? 1 : 0);
  const auto [ptr, ec] = std::from_chars(from, t.data() + t.size(), us);
  return ec == std::errc() && ptr == t.data() + t.size();
}

bool CaptureReader::NextLine(size_t max) {
  if (!lines_.Next(text_, max)) {
    text_.clear();
    return false;
  }
  ++line_;
  return true;
}

bool CaptureReader::ReadSignature() {
  return NextLine(kSignatureLineMax) && text_ == kCaptureSignature;
}

bool CaptureReader::ReadPeriod(double& us) {
  return NextLine(kPeriodLineMax) && ParseCapturePeriod(text_, us);
}

void CaptureReader::SkipLines(size_t n) {
  for (size_t k = 0; k < n && NextLine(0); ++k) {
  }
}

size_t CaptureReader::CountLines() {
  size_t n = 0;
  while (NextLine(0)) ++n;
  return n;
}

CaptureReader::Sample CaptureReader::ReadSample(long long& value) {
  while (NextLine()) {
    const SampleLine s = ParseSampleLine(text_);
    if (s.kind == SampleLine::Kind::kBlank) continue;
    if (s.kind == SampleLine::Kind::kNotANumber) return Sample::kBad;
    value = s.value;
    return Sample::kSample;
  }
  return failed() ? Sample::kBad : Sample::kEnd;
}

}  // namespace analyser
