// Game bytes to the translators' UTF-8 and back: any bytes at all, in any of a few encodings the
// first byte picks, must come back unchanged, and the UTF-8 between must be well-formed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/text_bridge.h"
#include "exchange/text_codec.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

const GameEncoding* EncodingOf(uint8_t pick) {
  static const char* const kNames[] = {"936", "932", "950", "1252", "UTF-8"};
  static std::unique_ptr<GameEncoding> opened[std::size(kNames)];
  const size_t i = pick % std::size(kNames);
  if (!opened[i]) opened[i] = GameEncoding::Open(kNames[i]);
  return opened[i].get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Params params(data, size);
  const GameEncoding* encoding = EncodingOf(params.Byte());
  if (encoding == nullptr) return 0;  // not every system has every code page
  const std::string_view bytes = params.Rest();

  // Both ways of showing line breaks: as the bytes, and CR LF as a line break.
  for (const auto breaks : {text_bridge::Breaks::kAsBytes, text_bridge::Breaks::kCrLfBreaks}) {
    const std::string utf8 = text_bridge::ToUtf8(*encoding, bytes, breaks);
    Check(text_bridge::IsUtf8(utf8), "the bridge wrote text that is not UTF-8");
    std::string back;
    text_bridge::Refusal refusal;
    Check(text_bridge::FromUtf8(*encoding, utf8, &back, &refusal, breaks),
          "the bridge's own text refused");
    Check(back == bytes, "bytes changed through the bridge");
  }
  return 0;
}
