// The operations of decode/decoder.h that need libsigrokdecode forward to the decoder module,
// which is opened on the first of them.
#include "decode/decoder.h"

#include "decode/decoder_library.h"
#include "rtl/modules.h"

namespace decode {

namespace {

// The module's table, or nullptr with the reason; opened once, by the first caller.
const DecoderLibrary* Library(std::string& error) {
  // The constructor runs once even when threads call together, and its outcome stays for the
  // process: a failed load is not tried again.
  static const struct Loaded {
    const DecoderLibrary* table = nullptr;
    std::string error;
    Loaded() {
      std::string why;
      auto* entry = reinterpret_cast<const DecoderLibrary* (*)()>(
          rtl::ModuleEntry(kDecoderModule, kDecoderEntry, why));
      // The version is read before any function pointer of the table, since a module of another
      // build may lay out the rest differently.
      if (entry && entry()->version == kDecoderLibraryVersion) {
        table = entry();
        return;
      }
      if (entry) why = std::string(kDecoderModule) + " is of another build of wavecap";
      error = "protocol decoding needs libsigrokdecode4 (apt install libsigrokdecode4): " + why;
    }
  } loaded;
  // Overwrites the caller's text on success too, with an empty one.
  error = loaded.error;
  return loaded.table;
}

}  // namespace

bool DecodingAvailable(std::string& error) {
  return Library(error) != nullptr;
}

std::vector<DecoderInfo> ListDecoders(std::string& error) {
  const DecoderLibrary* library = Library(error);
  return library ? library->list(error) : std::vector<DecoderInfo>{};
}

bool FindDecoder(const std::string& id, DecoderInfo& out, std::string& error) {
  const DecoderLibrary* library = Library(error);
  return library && library->find(id, out, error);
}

bool CheckDecoders(const std::vector<DecoderChoice>& stack, std::string& error) {
  const DecoderLibrary* library = Library(error);
  return library && library->check(stack, error);
}

bool RunDecoders(const std::vector<DecoderChoice>& stack, const std::vector<uint8_t>& samples,
                 double period_us, std::vector<Annotation>& out, std::string& error) {
  // Cleared before the module is asked for, so that a failed load also leaves no old annotations.
  out.clear();
  const DecoderLibrary* library = Library(error);
  return library && library->run(stack, samples, period_us, out, error);
}

// A run left open is still ended here, since finishing is what frees the module's session; its
// error is lost.
DecoderRun::~DecoderRun() {
  std::string unused;
  if (run_) Finish(unused);
}

bool DecoderRun::Begin(const std::vector<DecoderChoice>& stack, double period_us,
                       std::function<void(Annotation&&)> each, std::string& error) {
  const DecoderLibrary* library = Library(error);
  if (!library) return false;
  each_ = std::move(each);
  // A refused stack leaves run_ null, which makes Send and Finish return false.
  run_ = library->begin(stack, period_us, each_, error);
  return run_ != nullptr;
}

bool DecoderRun::Send(const uint8_t* samples, size_t count, std::string& error) {
  std::string unused;
  // A non-null run_ means Library succeeded earlier, so its table needs no check. The separate
  // string keeps Library from blanking a message already in `error`.
  return run_ && Library(unused)->send(run_, samples, count, error);
}

bool DecoderRun::Finish(std::string& error) {
  if (!run_) return false;
  std::string unused;
  void* run = run_;
  // Cleared before the call because the module deletes the run whether finishing succeeds or
  // fails; a second Finish or the destructor then finds nothing to end.
  run_ = nullptr;
  return Library(unused)->finish(run, error);
}

}  // namespace decode
