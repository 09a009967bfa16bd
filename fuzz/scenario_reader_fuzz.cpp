// The scenario reader over any text. Every input must come back as a
// scenario or as one refusal naming the source; nothing may escape it.
// WAV paths resolve against a scratch directory holding a few small files
// (good, broken, and a directory), so the reader's file handling is fuzzed
// too; a document naming a path with a slash is passed over, which keeps the
// reader off the rest of the machine (devices, pipes, big files).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "platform/sim/scenario.hpp"

namespace {

namespace fs = std::filesystem;

fs::path& scratch() {
  static fs::path dir;
  return dir;
}

void write(const std::string& name, std::string_view bytes) {
  std::ofstream(scratch() / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string le(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::string_view data) {
  const std::string fmt = "fmt " + le(16, 4) + le(format, 2) + le(channels, 2) + le(rate, 4) +
                          le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2);
  const std::string body = "WAVE" + fmt + "data" + le(static_cast<std::uint32_t>(data.size()), 4) +
                           std::string(data);
  return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

void make_scratch() {
  std::string pattern = (fs::temp_directory_path() / "dirudo-fuzz-scenario-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch() = pattern;
  const std::string samples("\x00\x10\xff\x7f\x00\x80\x34\x12", 8);
  write("mono.wav", wav(1, 1, 16000, 16, samples));
  write("stereo.wav", wav(1, 2, 48000, 16, samples));
  write("float.wav", wav(3, 1, 16000, 32, samples));
  write("three.wav", wav(1, 3, 16000, 16, samples));
  write("zero_rate.wav", wav(1, 1, 0, 16, samples));
  write("truncated.wav", wav(1, 1, 16000, 16, samples).substr(0, 40));
  write("odd.wav", "RIFF" + le(40, 4) + "WAVE" + "LIST" + le(1, 4) + "x" + std::string(1, '\0') +
                       wav(1, 1, 8000, 16, samples).substr(12));
  write("text.wav", "not a wave file");
  write("empty.wav", "");
  fs::create_directory(scratch() / "folder.wav");
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  });
}

// Whether some "path" value names a file outside the scratch directory.
bool leaves_scratch(const nlohmann::json& value) {
  if (value.is_array()) {
    for (const auto& item : value) {
      if (leaves_scratch(item)) return true;
    }
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (key == "path" && item.is_string() && item.get_ref<const std::string&>().find('/') != std::string::npos) {
        return true;
      }
      if (leaves_scratch(item)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A document that does not parse reaches no file; the reader must still
  // refuse it with a message.
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_discarded() && leaves_scratch(document)) return -1;

  const std::string source = (scratch() / "scenario.json").string();
  const auto result = dirudo::platform::sim::parse_scenario(text, source);
  if (const auto* refusal = std::get_if<std::string>(&result)) {
    FUZZ_CHECK(refusal->starts_with("scenario " + source + ": "));
  }
  return 0;
}
