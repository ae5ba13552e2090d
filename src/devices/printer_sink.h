// Where the bytes of one printer port go on this host: a file, a device, a command's input,
// a PNG picture printer, or nowhere. The sinks the machine's printers take through
// pc::PrinterSink, made from the printer settings by PrinterSinks().
//
// Settings: "file:PATH" appends to PATH; "device:PATH" opens an existing device (such as
// /dev/usb/lp0) for writing; "command:CMD" starts CMD through the shell and writes to its
// input (e.g. "command:lp -o raw"); "none" is a printer that is never ready; "" is the file
// LPTn.prn in the default directory the program gives (the current directory when it gives
// none), the directory created when the first byte comes. "png:PATH" renders the pages into
// PNG pictures (devices/png_printer.h). Sinks open at the first byte, never at start, and
// close at the end of each print job (when the program closes the printer's device) and of the
// program: a file holds every job of the run in order, a command runs once per job (its input
// closed at the end of the job, so "lp" sends it then), a picture printer ends its page.
//
// Devices and commands take bytes through a small buffer without blocking: when the buffer
// is full and the other side takes nothing for a while, the byte is refused (Busy), which
// the BIOS reports as a time-out so the program may send it again.
//
// A job fails when a byte cannot be written, the sink cannot be opened or closed, a picture
// cannot be written, or the job's command stops reading, ends with a status other than 0 or
// is killed; TakeFailures gives each failed job once. A command is waited for at the end of its
// job only up to kCommandWaitMs after its input is closed; one that runs longer is left running
// and its end is taken in at the next call of the sink (a failure then comes through
// TakeFailures). A thread of its own waits for each command, so an ended one never stays a
// zombie.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/printer_sink.h"

namespace devices {

class PngPrinter;
struct CommandRun;

class PrinterSink : public pc::PrinterSink {
 public:
  enum class Kind { File, Device, Command, None, Png, Invalid };

  // index 0..2 stands for LPT1..LPT3 (names the default file and the messages); default_dir
  // holds the default file ("": the current directory).
  PrinterSink(const std::string& setting, int index, const std::string& default_dir = "");
  ~PrinterSink() override;
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  Kind kind() const { return kind_; }
  const std::string& target() const { return target_; }  // the path or the command
  const std::string& problem() const override { return problem_; }

  // A device is opened, a file is checked for being writable (without creating it), a
  // command counts as ready until it fails.
  bool Ready() override;
  Result Put(uint8_t byte) override;
  bool Flush() override;
  void Close() override;
  std::vector<std::string> TakeFailures() override;
  std::vector<std::string> AwaitJobs(int wait_ms) override;

  // How long the end of a job waits for its command once the command's input is closed.
  static constexpr int kCommandWaitMs = 3000;

 private:
  bool Open(bool in_job = true);  // in_job false: a failure is no failed job (a status check)
  bool StartCommand();
  bool ProbeFile();
  bool Drain(int wait_ms);  // write the buffer out, waiting at most wait_ms without progress
  void Fail(const std::string& what, bool in_job = true);
  void JobFailed(const std::string& sentence);
  void CloseHandles();
  void EndCommand();
  bool Verdict(CommandRun& run);  // the failure of an ended command, if any, is recorded
  void TakeEndedCommands();

  Kind kind_ = Kind::Invalid;
  std::string name_;    // "LPT1" ..
  std::string target_;  // path or command
  bool default_file_ = false;
  bool failed_ = false;
  std::string problem_;

  FILE* file_ = nullptr;  // file sinks
  int fd_ = -1;           // device sinks; command sinks: the command's input
  std::vector<uint8_t> buf_;
  std::unique_ptr<PngPrinter> png_;  // png sinks

  std::shared_ptr<CommandRun> run_;                   // the command of the job in progress
  std::vector<std::shared_ptr<CommandRun>> running_;  // commands of ended jobs, still running
  std::vector<std::string> failures_;                 // failed jobs not taken yet
  bool job_failed_ = false;                           // the job in progress has failed
};

// The factory for pc::Config::printer_sinks: sinks of this host, the default files in
// default_dir ("": the current directory).
pc::PrinterSinkFactory PrinterSinks(const std::string& default_dir);

}  // namespace devices
