#include "batch/batch.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "acquisition/capture.h"
#include "acquisition/command_loop.h"
#include "acquisition/startup.h"
#include "analyser/capture_file.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "batch/capture_formats.h"
#include "batch/sigrok_files.h"
#include "decode/annotation_text.h"
#include "decode/decoder.h"
#include "devices/devices.h"
#include "devices/parport_probe.h"
#include "devices/sigrok_port.h"
#include "devices/snapshot.h"
#include "display/measurements.h"
#include "display/traces.h"
#include "formats/capture_format.h"
#include "formats/vcd_import.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timed_probe.h"
#include "rtl/halt.h"
#include "rtl/numbers.h"
#include "rtl/temp_file.h"
#include "rtl/text.h"

namespace batch {

namespace {

namespace fs = std::filesystem;

BatchState g_batch;

constexpr uint8_t kEscMake = 0x01, kEscBreak = 0x81;
constexpr int64_t kRetryNs = 1'000'000;  // the timeout's key waits for the abort hook
constexpr double kDefaultPulseSeconds = 1.0;
constexpr const char* kDefaultImportFormat = "vcd";
constexpr const char* kShownCopyStem = "wavecap";  // WAVECAP.$$$: a capture shown for --png

BatchResult& Result() {
  return g_batch.result;
}

void Put(const std::string& key, const std::string& value) {
  Result().output += key + ": " + value + "\n";
}

void Fail(int code, const std::string& why) {
  if (Result().exit_code == kBatchOk) Result().exit_code = code;
  Result().messages.push_back(why);
}

std::string Seconds(double s) {
  return rtl::FormatReal(s, 3) + " s";
}

// The timeout presses Esc, but only while the abort hook is armed: a key that came before
// would go to the keyboard buffer, and the capture loop would not see it.
void TimeoutHook(pc::Machine& m) {
  if (g_batch.deadline_ns == INT64_MAX || g_batch.timed_out) return;
  const int64_t now = m.Now();
  if (now < g_batch.deadline_ns || !analyser::Hardware().AbortArmed) {
    m.ScheduleAt(now < g_batch.deadline_ns ? g_batch.deadline_ns : now + kRetryNs);
    return;
  }
  g_batch.timed_out = true;
  if (pc::Keyboard* k = m.Part<pc::Keyboard>()) {
    k->PostScan(kEscMake);
    k->PostScan(kEscBreak);
  }
}

void ArmTimeout(double seconds) {
  pc::Machine& m = pc::M();
  g_batch.timed_out = false;
  g_batch.deadline_ns = m.Now() + static_cast<int64_t>(seconds * 1e9);
  m.ScheduleAt(g_batch.deadline_ns);
}

void DisarmTimeout() {
  g_batch.deadline_ns = INT64_MAX;
}

bool ProbeReady() {
  if (const pc::TimedProbe* d = pc::M().Part<pc::TimedProbe>();
      d != nullptr && !d->OpenError().empty()) {
    const devices::SigrokProbe* s = pc::M().Part<devices::SigrokProbe>();
    Fail(s != nullptr && s->text_refused() ? analyser::kProbeTextRefusedExitCode
                                           : analyser::kProbeFailedExitCode,
         d->OpenError());
    return false;
  }
  const devices::ParportProbe* p = pc::M().Part<devices::ParportProbe>();
  if (p == nullptr || p->error().empty()) return true;
  Fail(analyser::kProbeFailedExitCode, p->error());
  return false;
}

// The output lines, switched on at the start, go off at every end of the program.
void OutputLinesOffAtExit() {
  rtl::AddExitProc([] { analyser::WritePort(analyser::Analyser().hw.OutputPort(), 0); });
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  return fs::weakly_canonical(fs::absolute(a), ea) == fs::weakly_canonical(fs::absolute(b), eb);
}

// The Timebase for the wanted time, on the grid of the calibration as the time dialog puts
// it; false when this machine cannot sample at that rate.
bool SetTimebase(double wanted, const std::string& shown) {
  analyser::AcquisitionSettings& acq = analyser::Analyser().acq;
  if (pc::TimedProbe* probe = analyser::DeviceProbe()) {
    // A device samples at its own rates: the nearest one, within a factor of two of its range.
    const pc::SampleRates& rates = probe->Rates();
    const double fastest = 1e6 / static_cast<double>(rates.Fastest());
    const double slowest = 1e6 / static_cast<double>(rates.Slowest());
    if (wanted != 0 && (wanted < fastest / 2 || wanted > slowest * 2)) {
      Fail(kBatchUsage, "--timebase " + shown + ": " + probe->ProbeName() +
                            " has no such rate (its rates: " + rates.Describe() + ")");
      return false;
    }
    acq.Timebase = 1e6 / static_cast<double>(acquisition::DeviceRateFor(wanted));
    return true;
  }
  const analyser::Calibration& cal = analyser::Analyser().cal;
  if (wanted == 0) {
    acq.Timebase = cal.MinSamplePeriod();
    return true;
  }
  const double max =
      cal.MinSamplePeriod() + std::numeric_limits<int32_t>::max() * cal.DelayStepTime();
  if (wanted < cal.MinSamplePeriod() || wanted > max) {
    Fail(kBatchUsage, "--timebase " + shown + ": this machine samples every " +
                          rtl::FormatReal(cal.MinSamplePeriod(), 3) + " .. " +
                          rtl::FormatReal(max, 0) + " us");
    return false;
  }
  acq.Timebase = acquisition::NominalSamplePeriod(acquisition::DelayCountFor(wanted));
  return true;
}

// The capture file's content of a run: the period as line 2 records it, and the samples.
formats::CaptureContent FileContent(acquisition::CaptureRun& run) {
  formats::CaptureContent c;
  c.period_text = rtl::FormatReal(run.period_us, 3);
  analyser::ParseCapturePeriod(c.period_text, c.period_us);
  c.samples = std::move(run.samples);
  return c;
}

// The new capture written to `out`: "log_data" through the program's own capture file writer
// when `out` is that file, any other file directly (and "log_data" is left alone). False with
// a sentence in `error`.
bool WriteOut(const fs::path& log_data, const fs::path& out, const formats::CaptureContent& c,
              std::string& error) {
  if (!SameFile(log_data, out)) return formats::WriteCaptureHostFile(out.string(), c, error);
  analyser::WriteCaptureSamples(c.samples, c.period_us);
  return true;
}

// The new capture on the main screen, from the trigger on, as Start shows it: from `out` when
// it is a file on a drive, else (a device, a FIFO, a file on no drive, or none) from a copy in
// the current directory under a temporary name, removed again at once.
void ShowCaptured(const fs::path& log_data, const fs::path& out, const formats::CaptureContent& c) {
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  if (dos == nullptr) return;
  std::error_code ec;
  if (!out.empty() && SameFile(log_data, out)) {
    acquisition::ShowNewCapture(analyser::kCaptureFile);
    return;
  }
  if (!out.empty() && fs::is_regular_file(out, ec)) {
    if (const std::string shown = dos->DosPathOf(fs::absolute(out).string()); !shown.empty()) {
      acquisition::ShowNewCapture(shown);
      return;
    }
  }
  rtl::TempFile copy(analyser::kCaptureFile, kShownCopyStem);
  std::string host, error;
  if (!copy.ok() || dos->HostPathOf(copy.name(), host) != 0) return;
  copy.Created();
  if (formats::WriteCaptureHostFile(host, c, error)) acquisition::ShowNewCapture(copy.name());
  copy.Remove();
}

void ReportCapture(const std::string& path, const formats::CaptureContent& c) {
  Result().samples = static_cast<int>(c.samples.size());
  Result().period_us = c.period_us;
  Put("capture", path);
  Put("samples", std::to_string(c.samples.size()));
  Put("period", rtl::FormatReal(c.period_us, 3) + " us");
}

// The capture written to `path`, as read from `content` (the same bytes; `path` itself may be
// a device).
void ReportCaptureFile(const fs::path& path, const fs::path& content) {
  formats::CaptureContent c;
  std::string error;
  if (!formats::ReadCaptureHostFile(content.string(), c, error)) {
    Fail(kBatchFailed, error);
    return;
  }
  Result().samples = static_cast<int>(c.samples.size());
  Result().period_us = c.period_us;
  Put("capture", path.string());
  Put("samples", std::to_string(c.samples.size()));
  Put("period", rtl::FormatReal(c.period_us, 3) + " us");
}

// The exports the options ask for, each by the name of its module in the list: of the capture
// file `source`, or of `made`, a capture of this run that `source` names (with its note, which
// goes where a format keeps remarks, and a device's exact rate where a format can hold it).
void Exports(const BatchOptions& opt, const std::string& source,
             const formats::CaptureContent* made = nullptr) {
  const std::pair<const char*, const std::string*> asked[] = {
      {"vcd", &opt.vcd}, {"csv", &opt.csv}, {"sr", &opt.sr}};
  for (const auto& [name, path] : asked) {
    if (path->empty()) continue;
    const formats::CaptureFormat* f = CaptureFormats().Find(name);
    std::string error;
    const bool written =
        f != nullptr && (made != nullptr ? formats::WriteCaptureAs(*f, *made, source, *path, error)
                                         : formats::ExportCapture(*f, source, *path, error)) >= 0;
    if (!written)
      Fail(kBatchFailed, f == nullptr ? std::string("no module writes ") + name : error);
    else
      Put(name, *path);
  }
}

void CaptureBody(const BatchOptions& opt) {
  if (!ProbeReady()) return;
  acquisition::StartUp();
  OutputLinesOffAtExit();
  analyser::AcquisitionSettings& acq = analyser::Analyser().acq;
  acq.TriggerMode = opt.trigger_mode;
  acq.TriggerValue = opt.trigger_value;
  acq.SampleCount = opt.samples;
  if (!SetTimebase(opt.timebase, opt.timebase_text)) return;
  const double needs = (opt.samples + 1) * acq.Timebase * 1e-6;
  if (needs > opt.timeout_s) {
    Fail(kBatchUsage, "a capture of " + std::to_string(opt.samples) + " samples at " +
                          rtl::FormatReal(acq.Timebase, 3) + " us takes " + Seconds(needs) +
                          ", longer than the timeout of " + Seconds(opt.timeout_s) +
                          ": give a longer --timeout");
    return;
  }
  std::string host;
  if (pc::Dos* dos = pc::M().Part<pc::Dos>();
      dos == nullptr || dos->HostPathOf(analyser::kCaptureFile, host)) {
    Fail(kBatchFailed, "the current directory is on no drive: no capture file can be written");
    return;
  }
  const fs::path log_data = host;

  // Showing the previous capture makes its period the Timebase: the chosen one goes back.
  const double timebase = acq.Timebase;
  acquisition::StartCommandLoop();  // the main screen, as the program shows it before Start
  acq.Timebase = timebase;
  // The timeout counts from Start on, its screen included.
  const int64_t deadline = pc::M().Now() + static_cast<int64_t>(opt.timeout_s * 1e9);
  // Start's screen: the empty grid, the capture, and the new capture shown once written.
  analyser::ViewState& view = analyser::Analyser().view;
  view.ViewPosition = 0;
  view.ZoomFactor = analyser::kDefaultZoom;
  display::DrawTraceGrid(0);
  acquisition::CaptureRun run = acquisition::RunStart(nullptr, deadline);
  acquisition::CloseWaitingWindow();
  if (!run.device_error.empty()) {
    Fail(kBatchFailed, run.device_error + "; nothing was captured, " + opt.out + " is as it was");
    return;
  }
  if (run.aborted) {
    Fail(run.timed_out ? kBatchTimedOut : kBatchFailed,
         run.timed_out ? "no trigger within " + Seconds(opt.timeout_s) + ": nothing was captured"
                       : "the capture was aborted: nothing was captured");
    return;
  }
  Result().trigger_sample = run.trigger;
  const acquisition::ReadTiming& t = run.timing;
  // More than 1 % late: the figures go into the output and into a VCD export of this run.
  const std::string late = acquisition::TooManyLate(t) ? acquisition::LateFigures(t) : "";
  if (!late.empty())
    Result().messages.push_back("warning: " + late + ": the capture's times are not to be trusted");
  if (t.late > 0) {
    // A few late reads are the host's doing (other work on the CPU); many say that this
    // machine cannot sample that fast.
    std::string m = std::to_string(t.late) + " of " + std::to_string(t.reads) +
                    " samples were read more than half a period late, the latest by " +
                    rtl::FormatReal(t.worst_late_ns / 1000.0, 3) + " us";
    if (t.late > t.reads / 10)
      m += ": this machine does not hold " + rtl::FormatReal(acq.Timebase, 3) +
           " us; choose a longer --timebase";
    Result().messages.push_back(m);
  }
  formats::CaptureContent made = FileContent(run);
  std::string out_error;
  const bool written = WriteOut(log_data, opt.out, made, out_error);
  if (!opt.png.empty()) {
    ShowCaptured(log_data, written ? fs::path(opt.out) : fs::path(), made);
    if (!devices::WriteScreenPng(pc::M(), opt.png))
      Fail(kBatchFailed, "cannot write the picture " + opt.png);
  }
  if (!written) {
    Fail(kBatchFailed, out_error);
    return;
  }
  ReportCapture(opt.out, made);
  Put("trigger", "sample " + std::to_string(Result().trigger_sample));
  if (run.rate_hz != 0) {
    Put("device", analyser::DeviceProbe()->ProbeName());
    Put("rate", std::to_string(run.rate_hz) + " Hz");
  }
  if (!opt.png.empty() && Result().exit_code == kBatchOk) Put("png", opt.png);
  if (!late.empty()) Put("late", late);
  // The exports keep what the file cannot: the note and a device's exact rate.
  made.note = late;
  if (run.rate_hz != 0) {
    made.period_us = 1e6 / static_cast<double>(run.rate_hz);
    made.rate_hz = run.rate_hz;
  }
  Exports(opt, opt.out, &made);
}

void MeasureDuty(const BatchOptions& opt) {
  pc::Machine& m = pc::M();
  const int64_t end = m.Now() + static_cast<int64_t>(opt.seconds * 1e9);
  double sum = 0;
  int n = 0;
  do {
    ArmTimeout(opt.timeout_s);
    const double d = display::MeasureDutyCycle();
    DisarmTimeout();
    if (analyser::SampleIndex() == analyser::kAbortSentinel) {
      Fail(g_batch.timed_out ? kBatchTimedOut : kBatchFailed,
           g_batch.timed_out ? "channel 1 showed no edges within " + Seconds(opt.timeout_s)
                             : "the measurement was aborted");
      return;
    }
    sum += d;
    ++n;
  } while (m.Now() < end);
  Result().value = sum / n;
  Put("channel", "1");
  Put("duty", rtl::FormatReal(Result().value, 1) + " %");
}

void MeasureBody(const BatchOptions& opt) {
  if (!ProbeReady()) return;
  // What a measurement needs of the start: the modules, the settings and the output lines.
  acquisition::StartModules();
  acquisition::ReadSettingsFile();
  acquisition::ReadPortFile();
  analyser::WritePort(analyser::Analyser().hw.OutputPort(), acquisition::kOutputLinesOn);
  OutputLinesOffAtExit();
  switch (opt.measure) {
    case BatchMeasure::Frequency: {
      const int gate = FrequencyGateFor(opt.seconds);
      Result().value = display::MeasureFrequency(opt.channel, gate);
      Put("channel", std::to_string(opt.channel));
      Put("frequency", rtl::FormatReal(Result().value, 1) + " Hz");
      Put("gate", Seconds((gate - 1) * display::kTickSeconds));
      break;
    }
    case BatchMeasure::Pulses: {
      const double seconds = opt.seconds > 0 ? opt.seconds : kDefaultPulseSeconds;
      Result().value = display::CountPulses(opt.channel, seconds);
      Put("channel", std::to_string(opt.channel));
      Put("pulses", rtl::FormatInt(static_cast<long long>(Result().value)));
      Put("time", Seconds(seconds));
      break;
    }
    case BatchMeasure::Duty:
      MeasureDuty(opt);
      break;
  }
}

void RunOnMachine(const BatchOptions& opt, pc::Config cfg) {
  cfg.virtual_clock = opt.virtual_clock;
  devices::ConnectDevices(cfg);  // this host's printers and probe, unless cfg brings its own
  std::unique_ptr<pc::Machine> m = pc::CreateMachine(cfg);
  pc::Machine* mp = m.get();
  m->AddServiceHook([mp] { TimeoutHook(*mp); });
  int code = 0;
  try {
    code = rtl::RunProgram([&opt] {
      if (opt.command == BatchCommand::Capture)
        CaptureBody(opt);
      else
        MeasureBody(opt);
    });
  } catch (const std::exception& e) {
    Fail(kBatchFailed, std::string("the program ended by an exception: ") + e.what());
  }
  // A run-time error ended the program: its code, its message is on stderr already.
  if (code != 0 && Result().exit_code == kBatchOk) Result().exit_code = code;
  DisarmTimeout();
}

// The module that reads the input (by its extension, else by its content); for a file that
// cannot be read, VCD's, which says why.
const formats::CaptureFormat* ImportFormatFor(const std::string& path) {
  bool unreadable = false;
  const formats::CaptureFormat* f = CaptureFormats().ReadingFormatForFile(path, unreadable);
  return f != nullptr || !unreadable ? f : CaptureFormats().Find(kDefaultImportFormat);
}

void ImportCommand(const BatchOptions& opt) {
  formats::ImportReport report;
  std::string error;
  const formats::CaptureFormat* format = ImportFormatFor(opt.input);
  if (format == nullptr) {
    Fail(kBatchFailed, rtl::Printable(opt.input) + ": import reads " +
                           CaptureFormats().ReadExtensions() + " files");
    return;
  }
  if (formats::ImportCapture(*format, opt.input, opt.out, {opt.signals, opt.period_us}, error,
                             report) < 0) {
    Fail(report.bad_request ? kBatchUsage : kBatchFailed, error);
    return;
  }
  std::error_code ec;
  if (fs::is_regular_file(opt.out, ec)) {
    ReportCaptureFile(opt.out, opt.out);
  } else {  // a device or FIFO: what was written to it
    Result().samples = report.samples;
    Result().period_us = report.period_us;
    Put("capture", opt.out);
    Put("samples", std::to_string(report.samples));
    Put("period", rtl::FormatReal(report.period_us, 3) + " us");
  }
  std::string names;
  for (const std::string& s : report.signals)
    names += (names.empty() ? "" : ", ") + rtl::Printable(s);
  Put("signals", names);
  if (report.truncated)
    Result().messages.push_back(rtl::Printable(opt.input) + " is longer than " +
                                std::to_string(formats::kMaxImportSamples) + " samples at " +
                                rtl::FormatReal(report.period_us, 3) + " us: the first " +
                                std::to_string(formats::kMaxImportSamples) + " were written");
}

void ExportCommand(const BatchOptions& opt) {
  formats::CaptureContent c;
  std::string error;
  // Nothing is printed for a capture that cannot be exported.
  if (!formats::ReadCaptureHostFile(opt.input, c, error) ||
      !formats::CheckExportable(opt.input, c, error)) {
    Fail(kBatchFailed, error);
    return;
  }
  Result().samples = static_cast<int>(c.samples.size());
  Result().period_us = c.period_us;
  Put("samples", std::to_string(c.samples.size()));
  Exports(opt, opt.input);
}

// The installed decoders, or the one `id` names in full.
void ListDecodersCommand(const std::string& id) {
  std::string error;
  const std::vector<decode::DecoderInfo> all = decode::ListDecoders(error);
  if (!error.empty()) {
    Fail(kBatchFailed, error);
    return;
  }
  if (id.empty()) {
    Result().output = decode::FormatDecoderList(all);
    return;
  }
  for (const decode::DecoderInfo& d : all)
    if (d.id == id) {
      Result().output = decode::FormatDecoderDetails(d, all);
      return;
    }
  Fail(kBatchUsage, "--list-decoders: unknown decoder \"" + rtl::Printable(id) +
                        "\" (wavecap --list-decoders lists them)");
}

// Samples a deep file is read and decoded in at a time: memory stays that of one chunk.
constexpr size_t kDecodeChunk = size_t{1} << 20;
constexpr size_t kDecodeTextBuffer = size_t{64} << 10;  // annotation text written at a time

// A VCD or .sr file decoded whole, chunk by chunk as it is read, the annotations written to
// stdout as they come. An error found before the decoders start (the file, its channels, a
// rate too fast for its period) leaves stdout empty; one later ends the output where it was.
void DecodeDeepFile(const BatchOptions& opt, const formats::CaptureFormat& module,
                    const std::vector<decode::DecoderChoice>& stack,
                    const decode::AnnotationFilter& filter, decode::TextFormat format) {
  decode::DecoderRun run;
  std::unique_ptr<decode::AnnotationWriter> writer;
  std::string text, error;
  std::mutex text_lock;
  uint64_t total = 0;
  double period_us = 0;
  bool failed = false;  // stdout could not be written
  auto put = [&]() {
    if (text.empty()) return true;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout)) {
      error = std::string("cannot write the results to the standard output: ") +
              std::strerror(errno != 0 ? errno : EIO);
      failed = true;
      std::clearerr(stdout);  // told here, once
      return false;
    }
    text.clear();
    return true;
  };
  const formats::ChunkSink sink = [&](const std::vector<uint8_t>& samples, double period) {
    if (!writer) {
      period_us = period;
      if (!run.Begin(
              stack, period,
              [&](decode::Annotation&& a) {
                if (!Keeps(filter, a)) return;
                std::lock_guard<std::mutex> hold(text_lock);
                text += writer->Add(a);
                // Written as it grows: a chunk may hold a great many annotations.
                if (text.size() >= kDecodeTextBuffer && !failed) put();
              },
              error)) {
        error = opt.input + ": " + error;
        return false;
      }
      writer = std::make_unique<decode::AnnotationWriter>(period, stack, format);
      text = writer->Begin();
    }
    total += samples.size();
    const bool sent = run.Send(samples.data(), samples.size(), error);
    if (failed) return false;
    if (!sent) {
      run.Finish(error);
      error = opt.input + ": " + error;
      return false;
    }
    std::lock_guard<std::mutex> hold(text_lock);
    return put();
  };
  formats::ImportReport report;
  std::vector<std::string> channels;
  const bool read =
      module.id == "sr"
          ? StreamSigrokFile(opt.input, opt.signals, kDecodeChunk, sink, channels, error)
          : formats::StreamVcd(opt.input, {opt.signals, 0}, kDecodeChunk, sink, report, error);
  if (!read) {
    Fail(kBatchFailed, error);
    return;
  }
  if (!writer) {
    Fail(kBatchFailed, opt.input + " holds no samples");
    return;
  }
  if (!run.Finish(error)) {
    Fail(kBatchFailed, opt.input + ": " + error);
    return;
  }
  text += writer->End();
  if (!put()) {
    Fail(kBatchFailed, error);
    return;
  }
  Result().samples = static_cast<int>(std::min<uint64_t>(total, std::numeric_limits<int>::max()));
  Result().period_us = period_us;
}

// The decoders' annotations on stdout; on any error only the message, nothing on stdout. A
// stack or filter that does not fit the decoders is a bad command line, found before the
// capture is read; what the capture or a decoder's run gives is a failure.
void DecodeCommand(const BatchOptions& opt) {
  std::string error;
  if (opt.list_decoders) {
    ListDecodersCommand(opt.input);
    return;
  }
  std::vector<decode::DecoderChoice> stack;
  for (const std::string& text : opt.decoders) {
    stack.emplace_back();
    if (!decode::ParseDecoderChoice(text, stack.back(), error)) {
      Fail(kBatchUsage, error);
      return;
    }
  }
  if (!decode::DecodingAvailable(error)) {
    Fail(kBatchFailed, error);
    return;
  }
  decode::AnnotationFilter filter;
  if (!decode::CheckDecoders(stack, error) ||
      (!opt.annotations.empty() &&
       !decode::ParseAnnotationFilter(opt.annotations, filter, error)) ||
      !decode::CheckAnnotationFilter(filter, stack, error)) {
    Fail(kBatchUsage, error);
    return;
  }
  decode::TextFormat format = decode::TextFormat::Lines;
  decode::ParseTextFormat(opt.decode_format, format);
  // A VCD or .sr file is decoded whole, however deep; a capture file as it is.
  bool unreadable = false;
  if (const formats::CaptureFormat* module =
          CaptureFormats().ReadingFormatForFile(opt.input, unreadable);
      module != nullptr && (module->id == "vcd" || module->id == "sr")) {
    DecodeDeepFile(opt, *module, stack, filter, format);
    return;
  }
  if (!opt.signals.empty()) {
    Fail(kBatchUsage, "--signals picks the channels of a VCD or .sr file; " +
                          rtl::Printable(opt.input) +
                          " is a capture file, whose four are CH1..CH4");
    return;
  }
  formats::CaptureContent c;
  if (!formats::ReadCaptureHostFile(opt.input, c, error) ||
      !formats::CheckExportable(opt.input, c, error)) {
    Fail(kBatchFailed, error);
    return;
  }
  std::vector<decode::Annotation> anns;
  if (!decode::RunDecoders(stack, c.samples, c.period_us, anns, error)) {
    Fail(kBatchFailed, opt.input + ": " + error);
    return;
  }
  anns.erase(std::remove_if(anns.begin(), anns.end(),
                            [&filter](const decode::Annotation& a) { return !Keeps(filter, a); }),
             anns.end());
  Result().samples = static_cast<int>(c.samples.size());
  Result().period_us = c.period_us;
  Result().output = decode::FormatAnnotations(anns, c.period_us, stack, format);
}

}  // namespace

BatchState& Batch() {
  return g_batch;
}
void ResetBatch() {
  g_batch = BatchState{};
}

int ReportBatch(const BatchResult& r) {
  // The results are what a batch run is for: one that does not reach stdout (a full disk, a
  // closed pipe) is a failure, not a success.
  errno = 0;
  const bool written = std::fwrite(r.output.data(), 1, r.output.size(), stdout) == r.output.size();
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  const int write_errno = errno;
  for (const std::string& m : r.messages) std::fprintf(stderr, "wavecap: %s\n", m.c_str());
  if (written && flushed) return r.exit_code;
  std::fprintf(stderr, "wavecap: cannot write the results to the standard output: %s\n",
               std::strerror(write_errno != 0 ? write_errno : EIO));
  return r.exit_code == kBatchOk ? kBatchFailed : r.exit_code;
}

BatchResult RunBatch(const BatchOptions& opt, pc::Config cfg) {
  ResetBatch();
  switch (opt.command) {
    case BatchCommand::Capture:
    case BatchCommand::Measure:
      RunOnMachine(opt, std::move(cfg));
      break;
    case BatchCommand::Import:
      ImportCommand(opt);
      break;
    case BatchCommand::Export:
      ExportCommand(opt);
      break;
    case BatchCommand::Decode:
      DecodeCommand(opt);
      break;
    case BatchCommand::None:
      Fail(kBatchUsage, "--batch needs a command: capture, measure, import, export or decode");
      break;
  }
  return g_batch.result;
}

}  // namespace batch
