// The operations of protocol decoding that need libsigrokdecode and its embedded Python. They
// are built into a loadable module of their own (wavecap-decode.so, from decode/library/), which
// decoder.cpp opens on first use and forwards to, so that a program run that decodes nothing
// loads neither library. The module's one exported function gives this table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode/decoder.h"

namespace decode {

// Changes whenever the table or a type in it changes, so that a module of another build is
// refused instead of called.
constexpr int kDecoderLibraryVersion = 2;

struct DecoderLibrary {
  int version;
  std::vector<DecoderInfo> (*list)(std::string& error);
  bool (*find)(const std::string& id, DecoderInfo& out, std::string& error);
  bool (*check)(const std::vector<DecoderChoice>& stack, std::string& error);
  bool (*run)(const std::vector<DecoderChoice>& stack, const std::vector<uint8_t>& samples,
              double period_us, std::vector<Annotation>& out, std::string& error);
  void* (*begin)(const std::vector<DecoderChoice>& stack, double period_us,
                 const std::function<void(Annotation&&)>& each, std::string& error);
  bool (*send)(void* run, const uint8_t* samples, size_t count, std::string& error);
  bool (*finish)(void* run, std::string& error);
};

constexpr const char* kDecoderModule = "wavecap-decode.so";
constexpr const char* kDecoderEntry = "wavecap_decoder_library";

}  // namespace decode

extern "C" const decode::DecoderLibrary* wavecap_decoder_library();
