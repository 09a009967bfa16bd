#include "platform/sim/audio_reader.hpp"

#include "platform/sim/field_readers.hpp"
#include "platform/sim/file_bytes.hpp"
#include "platform/sim/scenario_limits.hpp"

#include <limits>
#include <span>

namespace dirudo::platform::sim {

namespace fs = std::filesystem;

namespace {

std::string index_path(const std::string& path, std::size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

double number_in(ObjectReader& reader, const std::string& key, double fallback, double min,
                 double max) {
  return reader.number_in(key, min, max).value_or(fallback);
}

double seconds(ObjectReader& reader, const std::string& key, double fallback) {
  return number_in(reader, key, fallback, 0, limits::kMaxSeconds);
}

std::uint32_t channel_count(ObjectReader& reader, std::uint32_t fallback) {
  const auto v = reader.unsigned_integer("channels");
  if (!v) return fallback;
  if (*v < 1 || *v > limits::kMaxChannels) {
    reader.fail("channels", "expected 1 to " + std::to_string(limits::kMaxChannels) + ", got " +
                                std::to_string(*v));
  }
  return static_cast<std::uint32_t>(*v);
}

std::int32_t status_value(ObjectReader& reader, const std::string& key) {
  const auto* v = reader.find(key);
  if (v == nullptr) return 0;
  if (!v->is_number_integer()) reader.fail(key, "expected an integer status, got " + json_type_name(*v));
  const auto n = as_int64(*v);
  if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max()) {
    reader.fail(key, "out of range for a 32-bit status");
  }
  return static_cast<std::int32_t>(*n);
}

// "missing" is the one value a step that yields nothing can take.
bool missing_flag(ObjectReader& reader, const std::string& key, const char* word = "missing") {
  const auto* v = reader.find(key);
  if (v == nullptr) return false;
  if (!v->is_string() || v->get<std::string>() != word) {
    reader.fail(key, std::string("expected \"") + word + "\", got " + json_type_name(*v));
  }
  return true;
}


SimTone read_tone(const nlohmann::json& json, const std::string& path) {
  ObjectReader reader(json, path);
  SimTone tone;
  tone.frequency = number_in(reader, "frequency", tone.frequency, 0, limits::kMaxToneFrequency);
  tone.amplitude = number_in(reader, "amplitude", tone.amplitude, 0, 1);  // of full scale
  tone.from = seconds(reader, "from", tone.from);
  tone.until = seconds(reader, "until", tone.until);
  if (tone.until < tone.from) reader.fail("until", "must not be before \"from\"");
  reader.finish();
  return tone;
}

SimWavClip read_clip(ObjectReader& reader, const fs::path& base_dir) {
  SimWavClip clip;
  const auto path = reader.string("path");
  if (!path) reader.fail("path", "missing");
  if (path->find('\0') != std::string::npos) reader.fail("path", "expected a path without NUL bytes");
  clip.from = seconds(reader, "from", 0);
  reader.finish();
  const fs::path full = fs::path(*path).is_absolute() ? fs::path(*path) : base_dir / *path;
  WavFile file = read_wav_file(full);
  if (!file.problem.empty()) reader.fail("path", full.string() + ": " + file.problem);
  clip.samples = std::make_shared<const std::vector<std::int16_t>>(std::move(file.samples));
  clip.channels = file.channels;
  clip.sample_rate = file.sample_rate;
  return clip;
}

// The keys every source takes: tones and a WAV clip. The source's rate
// follows the clip's unless the scenario sets one, which must then match.
SimSource read_source(ObjectReader& reader, const fs::path& base_dir, double& sample_rate,
                      bool rate_given) {
  SimSource source;
  if (const auto* tones = reader.find("tones")) {
    const std::string path = reader.field_path("tones");
    if (!tones->is_array()) throw FieldError(path, "expected an array, got " + json_type_name(*tones));
    for (std::size_t i = 0; i < tones->size(); ++i) {
      source.tones.push_back(read_tone((*tones)[i], index_path(path, i)));
    }
  }
  if (auto wav = reader.object("wav")) {
    source.wav = read_clip(*wav, base_dir);
    if (!rate_given) {
      sample_rate = source.wav->sample_rate;
    } else if (sample_rate != source.wav->sample_rate) {
      reader.fail("wav", "the file's rate of " + std::to_string(source.wav->sample_rate) +
                             " Hz differs from the source's sample_rate");
    }
  }
  return source;
}

SimTapFailures read_tap_failures(ObjectReader& reader) {
  SimTapFailures fail;
  fail.create_tap_status = status_value(reader, "create_tap");
  fail.no_tap_uid = missing_flag(reader, "tap_uid");
  fail.no_tap_format = missing_flag(reader, "tap_format");
  fail.create_device_status = status_value(reader, "create_device");
  if (const auto* alive = reader.find("alive")) {
    if (alive->is_string() && alive->get<std::string>() == "never") {
      fail.alive_from_read.reset();
    } else if (alive->is_string() && alive->get<std::string>() == "unreadable") {
      fail.alive_from_read.reset();
      fail.alive_unreadable = true;
    } else if (alive->is_number_unsigned() && alive->get<std::uint64_t>() >= 1 &&
               alive->get<std::uint64_t>() <= 1000) {
      fail.alive_from_read = static_cast<std::uint32_t>(alive->get<std::uint64_t>());
    } else {
      reader.fail("alive", "expected \"never\", \"unreadable\" or a read number from 1 to 1000, got " +
                               json_type_name(*alive));
    }
  }
  fail.no_converter = missing_flag(reader, "converter", "unavailable");
  fail.create_io_proc_status = status_value(reader, "create_io_proc");
  fail.start_status = status_value(reader, "start");
  reader.finish();
  return fail;
}

SimMicFailures read_mic_failures(ObjectReader& reader) {
  SimMicFailures fail;
  if (const auto open = reader.string("open")) {
    if (*open == "message_send_missing") {
      fail.open = MicOpenFailure::MessageSendMissing;
    } else if (*open == "engine_class_missing") {
      fail.open = MicOpenFailure::EngineClassMissing;
    } else if (*open == "engine_init_failed") {
      fail.open = MicOpenFailure::EngineInitFailed;
    } else if (*open == "input_node_missing") {
      fail.open = MicOpenFailure::InputNodeMissing;
    } else {
      reader.fail("open",
                  "expected \"message_send_missing\", \"engine_class_missing\", "
                  "\"engine_init_failed\" or \"input_node_missing\", got \"" + *open + "\"");
    }
  }
  fail.no_input_format = missing_flag(reader, "input_format");
  fail.no_block_support = missing_flag(reader, "block_support");
  if (const auto* start = reader.find("start")) {
    const std::string path = reader.field_path("start");
    if (start->is_string() && start->get<std::string>() == "no_error_object") {
      fail.start = SimMicStartFailure::NoErrorObject;
    } else if (start->is_object()) {
      ObjectReader error(*start, path);
      const auto* description = error.find("description");
      if (description == nullptr) error.fail("description", "missing");
      if (description->is_null()) {
        fail.start = SimMicStartFailure::NilDescription;
      } else if (description->is_string()) {
        fail.start = SimMicStartFailure::Description;
        fail.start_description = description->get<std::string>();
      } else if (description->is_object()) {
        ObjectReader bytes(*description, error.field_path("description"));
        fail.start = SimMicStartFailure::Description;
        fail.start_description = read_hex_bytes(bytes);
      } else {
        error.fail("description", "expected a string, {\"hex\": ...} or null, got " +
                                      json_type_name(*description));
      }
      error.finish();
    } else {
      reader.fail("start", "expected \"no_error_object\" or {\"description\": ...}, got " +
                               json_type_name(*start));
    }
  }
  reader.finish();
  return fail;
}

SimSystemOutput read_system_output(ObjectReader& reader, const fs::path& base_dir) {
  SimSystemOutput out;
  const bool rate_given = reader.find("sample_rate") != nullptr;
  out.sample_rate = number_in(reader, "sample_rate", out.sample_rate, 0, limits::kMaxSampleRate);
  // 0 is the platform's "default"; a positive rate below 1 Hz would pace the
  // buffers days apart.
  if (out.sample_rate > 0 && out.sample_rate < 1) {
    reader.fail("sample_rate", "expected 0 or a number from 1 to " +
                                   format_number(limits::kMaxSampleRate) + ", got " +
                                   format_number(out.sample_rate));
  }
  out.channels = channel_count(reader, out.channels);
  if (const auto type = reader.string("sample_type")) {
    if (*type == "float") {
      out.sample_type = SimSampleType::Float32;
    } else if (*type == "int16") {
      out.sample_type = SimSampleType::Int16;
    } else {
      reader.fail("sample_type", "expected \"float\" or \"int16\", got \"" + *type + "\"");
    }
  }
  out.buffer_ms =
      number_in(reader, "buffer_ms", out.buffer_ms, limits::kMinBufferMs, limits::kMaxBufferMs);
  out.source = read_source(reader, base_dir, out.sample_rate, rate_given);
  if (auto fail = reader.object("fail")) out.fail = read_tap_failures(*fail);
  reader.finish();
  return out;
}

SimMicrophoneInput read_microphone(ObjectReader& reader, const fs::path& base_dir) {
  SimMicrophoneInput mic;
  const bool rate_given = reader.find("sample_rate") != nullptr;
  mic.sample_rate = number_in(reader, "sample_rate", mic.sample_rate, 0, limits::kMaxSampleRate);
  mic.channels = channel_count(reader, mic.channels);
  mic.source = read_source(reader, base_dir, mic.sample_rate, rate_given);
  if (auto fail = reader.object("fail")) mic.fail = read_mic_failures(*fail);
  reader.finish();
  return mic;
}

std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

WavFile read_wav_file(const fs::path& path) {
  WavFile wav;
  FileBytes file = read_file_bytes(path, limits::kMaxWavBytes);
  if (!file.problem.empty()) {
    wav.problem = std::move(file.problem);
    return wav;
  }
  const std::span<const unsigned char> bytes(
      reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size());
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
      std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE") {
    wav.problem = "not a RIFF WAVE file";
    return wav;
  }
  bool have_format = false;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                         bytes.begin() + static_cast<std::ptrdiff_t>(pos) + 4);
    const std::size_t size = le32(&bytes[pos + 4]);
    const std::size_t body = pos + 8;
    if (size > bytes.size() - body) {
      wav.problem = "chunk \"" + id + "\" runs past the end of the file";
      return wav;
    }
    if (id == "fmt ") {
      if (size < 16 || le16(&bytes[body]) != 1 || le16(&bytes[body + 14]) != 16) {
        wav.problem = "not 16-bit integer PCM";
        return wav;
      }
      wav.channels = le16(&bytes[body + 2]);
      wav.sample_rate = le32(&bytes[body + 4]);
      if (wav.channels < 1 || wav.channels > 2) {
        wav.problem = "only mono and stereo files are played";
        return wav;
      }
      if (wav.sample_rate == 0 || wav.sample_rate > limits::kMaxSampleRate) {
        wav.problem = "sample rate of " + std::to_string(wav.sample_rate) + " Hz, expected 1 to " +
                      format_number(limits::kMaxSampleRate);
        return wav;
      }
      have_format = true;
    } else if (id == "data") {
      if (!have_format) {
        wav.problem = "\"data\" before \"fmt \"";
        return wav;
      }
      const std::size_t frames = size / (2 * wav.channels);
      wav.samples.resize(frames * wav.channels);
      for (std::size_t i = 0; i < wav.samples.size(); ++i) {
        wav.samples[i] = static_cast<std::int16_t>(le16(&bytes[body + 2 * i]));
      }
      return wav;
    }
    pos = body + size + (size & 1);  // chunks are padded to even sizes
  }
  wav.problem = "no \"data\" chunk";
  return wav;
}

ScenarioAudio read_audio(ObjectReader& reader, const fs::path& base_dir) {
  ScenarioAudio audio;
  if (auto version = reader.string("os_version")) audio.os_version = *version;
  if (auto output = reader.object("system_output")) {
    audio.system_output = read_system_output(*output, base_dir);
  }
  if (auto mic = reader.object("microphone")) audio.microphone = read_microphone(*mic, base_dir);
  reader.finish();
  return audio;
}

}  // namespace dirudo::platform::sim
