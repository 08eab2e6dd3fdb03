// The INI reader and writer against a model. The input is a file (its front) and a sequence of
// reads, writes and deletes (decoded from its back, with names and values taken from the file, a
// list of awkward names, or the file's own sections and keys). The model is what a reader of the
// rules at the top of ini.cpp sees in the file: every section's keys. After every call:
// - a read gives what the model holds, ListIniSections the model's sections;
// - a refused write (invalid_argument) leaves the file byte-identical;
// - an accepted write leaves a file that reads back with the values just written (as a reader
//   sees them: blanks and one pair of quotes around them go, a UTF-8 file holds what GBK maps),
//   every line outside the written section byte-identical, and CR LF after every line;
// - a delete leaves every other line byte-identical, the comments of the deleted sections
//   included, and a file without the section unchanged.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz_check.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/safe_file.h"
#include "scratch_dir.h"

namespace vellora {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// --- the model: the file as the rules say a reader sees it ---

struct ModelLine {
  std::string bytes;               // as the file holds it (UTF-8 in a UTF-8 file), without its end
  bool header = false;             // "[name]"
  bool comment = false;            // ";..."
  std::optional<std::string> key;  // "key=value": the key
  std::string name;                // the section's or key's name, GBK
  std::string value;               // a key's value as read
};

struct ModelSection {
  std::string name;                              // as first spelt
  std::map<std::string, std::string> values;     // folded key -> value of its first line
  std::map<std::string, std::string> spellings;  // folded key -> name as first spelt
};

struct Model {
  bool utf8 = false;
  std::vector<ModelLine> lines;
  std::vector<std::string> order;  // folded section names, first place first
  std::map<std::string, ModelSection> sections;
};

std::string Folded(std::string_view name) { return LowerAscii(name); }

std::string Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

ModelLine ReadLine(std::string_view bytes, bool utf8) {
  ModelLine line{.bytes = std::string(bytes)};
  const std::string gbk = utf8 ? GbkFromUtf8(bytes) : std::string(bytes);
  const std::string_view content = TrimAscii(gbk);
  if (content.starts_with(';')) {
    line.comment = true;
  } else if (content.starts_with('[')) {
    // The name ends at the last "]" that is a character of its own.
    std::size_t close = 0;
    for (std::size_t i = 1; i < content.size(); i += CharLengthAt(content, i)) {
      if (content[i] == ']') close = i;
    }
    if (close != 0) {
      line.header = true;
      line.name = std::string(TrimAscii(content.substr(1, close - 1)));
    }
  } else if (const std::size_t equals = content.find('='); equals != std::string_view::npos) {
    line.key = std::string(TrimAscii(content.substr(0, equals)));
    line.name = *line.key;
    line.value = Unquoted(TrimAscii(content.substr(equals + 1)));
  }
  return line;
}

// Fills order and sections from the lines: the first section of a name counts, and in it the
// first line of a key.
void Index(Model& model) {
  model.order.clear();
  model.sections.clear();
  ModelSection* current = nullptr;
  for (const ModelLine& line : model.lines) {
    if (line.header) {
      const std::string folded = Folded(line.name);
      const bool first = !model.sections.contains(folded);
      if (first) model.order.push_back(folded);
      current = first ? &(model.sections[folded] = ModelSection{.name = line.name}) : nullptr;
    } else if (line.key && current != nullptr) {
      const std::string folded = Folded(*line.key);
      current->values.try_emplace(folded, line.value);
      current->spellings.try_emplace(folded, *line.key);
    }
  }
}

Model ReadModel(std::string_view bytes) {
  Model model;
  if (bytes.starts_with(kBom)) {
    model.utf8 = true;
    bytes.remove_prefix(kBom.size());
  }
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find_first_of("\r\n"), bytes.size());
    model.lines.push_back(ReadLine(bytes.substr(0, end), model.utf8));
    const std::size_t ending = bytes.substr(end).starts_with("\r\n") ? 2 : end < bytes.size();
    bytes.remove_prefix(end + ending);
  }
  Index(model);
  return model;
}

// The lines without the block (header to the next header) of the first section of `folded`.
std::vector<std::string> LinesOutside(const Model& model, const std::string& folded) {
  std::vector<std::string> kept;
  bool inside = false;
  bool seen = false;
  for (const ModelLine& line : model.lines) {
    if (line.header) {
      inside = !seen && Folded(line.name) == folded;
      seen = seen || inside;
    }
    if (!inside) kept.push_back(line.bytes);
  }
  return kept;
}

// The lines a delete of `folded` sections keeps: all but those of their blocks, comments excepted.
std::vector<std::string> LinesKeptByDelete(const Model& model,
                                           const std::set<std::string>& folded) {
  std::vector<std::string> kept;
  bool deleting = false;
  for (const ModelLine& line : model.lines) {
    if (line.header) deleting = folded.contains(Folded(line.name));
    if (!deleting || line.comment) kept.push_back(line.bytes);
  }
  return kept;
}

std::vector<std::string> AllLines(const Model& model) {
  std::vector<std::string> lines;
  for (const ModelLine& line : model.lines) lines.push_back(line.bytes);
  return lines;
}

// The file as every write leaves it: each line ended by CR LF.
std::string Normalized(const Model& model) {
  std::string bytes(model.utf8 ? kBom : "");
  for (const ModelLine& line : model.lines) bytes += line.bytes + "\r\n";
  return bytes;
}

// What a reader finds after `value` was written into the file.
std::string ReadBack(const std::string& value, bool utf8) {
  const std::string stored = utf8 ? GbkFromUtf8(Utf8FromGbk(value)) : value;
  return Unquoted(TrimAscii(stored));
}

// --- the calls, decoded from the input ---

// Names that sit on the rules' edges: case, blanks, brackets, "=", ";", quotes, lead bytes at
// the end or before "]", unmapped GBK, line breaks, NUL, a byte order mark.
const std::vector<std::string>& AwkwardNames() {
  static const std::vector<std::string> names = {"a",
                                                 "A",
                                                 "k",
                                                 "K",
                                                 "0111090503",
                                                 "\xB3\xF6\xB7\xA2\xB3\xC7\xCA\xD0",  // 出发城市
                                                 "\xB1\xB1\xBE\xA9",                  // 北京
                                                 "",
                                                 " ",
                                                 " a",
                                                 "a ",
                                                 "\t",
                                                 "a\tb",
                                                 "[a]",
                                                 "[",
                                                 "]",
                                                 "a]b",
                                                 ";c",
                                                 "=",
                                                 "k=v",
                                                 "\"q\"",
                                                 "'q'",
                                                 "\"",
                                                 "\xB1",
                                                 "a\xB1",
                                                 "\xB1]",
                                                 "\xB1[",
                                                 "\x81\x5D\x5D",
                                                 "\x81\x30",
                                                 "\xFF",
                                                 "\x80",
                                                 "\xA1\xA1",
                                                 "\xA1\x40",
                                                 "\r",
                                                 "\n",
                                                 "a\r\nb",
                                                 std::string("\0", 1),
                                                 std::string(kBom),
                                                 "\xC3\xA9"};
  return names;
}

class Decoder {
 public:
  Decoder(const std::string& file, const Model& model) : file_(file), model_(model) {}

  std::string Section(std::uint16_t v) const { return Name(v, nullptr); }
  std::string Key(std::uint16_t v, const std::string& section) const {
    const auto found = model_.sections.find(Folded(section));
    return Name(v, found == model_.sections.end() ? nullptr : &found->second);
  }
  // A value: one of the awkward names, or bytes of the file.
  std::string Value(std::uint16_t v) const { return v % 2 ? Awkward(v >> 1) : Slice(v >> 1); }

 private:
  // Of `section`'s keys, or of the model's sections when it is null.
  std::string Name(std::uint16_t v, const ModelSection* section) const {
    switch (v % 4) {
      case 0: {
        std::vector<std::string> names;
        if (section != nullptr) {
          for (const auto& [folded, spelling] : section->spellings) names.push_back(spelling);
        } else {
          for (const std::string& folded : model_.order) {
            names.push_back(model_.sections.at(folded).name);
          }
        }
        if (names.empty()) return Awkward(v >> 2);
        std::string name = names[(v >> 2) % names.size()];
        if (v & 0x8000) {
          for (char& c : name) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
          }
        }
        return name;
      }
      case 1:
        return Awkward(v >> 2);
      case 2:
        return Slice(v >> 2);
      default:
        return Awkward(v >> 2) + Awkward(v >> 8);
    }
  }

  std::string Awkward(unsigned v) const {
    const std::vector<std::string>& names = AwkwardNames();
    return names[v % names.size()];
  }

  std::string Slice(unsigned v) const {
    const std::size_t start = (v >> 4) % (file_.size() + 1);
    return file_.substr(start, v % 16);
  }

  const std::string& file_;
  const Model& model_;
};

enum class Call { kRead, kWrite, kWriteTwo, kWriteNone, kDelete, kDeleteTwo };
constexpr int kCalls = 6;

struct Step {
  Call call;
  std::uint16_t args[6];
};

std::optional<std::string> FileBytes(const std::filesystem::path& path) {
  std::error_code error;
  std::optional<std::string> bytes = ReadWholeFile(path, error);
  FUZZ_CHECK(bytes || error == std::errc::no_such_file_or_directory);
  return bytes;
}

// Reads and lists agree with the model of the file as it is.
void CheckReads(const std::filesystem::path& path, const Model& model, const Decoder& decode,
                const Step& step) {
  std::vector<Text> listed;
  for (const std::string& folded : model.order) {
    const std::string& name = model.sections.at(folded).name;
    if (!name.empty()) listed.push_back(Text::FromGbk(name));
  }
  FUZZ_CHECK(ListIniSections(path) == listed);

  const std::string section = decode.Section(step.args[0]);
  const std::string key = decode.Key(step.args[1], section);
  std::string expected;
  if (const auto found = model.sections.find(Folded(section)); found != model.sections.end()) {
    const auto value = found->second.values.find(Folded(key));
    if (value != found->second.values.end()) expected = value->second;
  }
  FUZZ_CHECK(ReadIniKey(path, Text::FromGbk(section), Text::FromGbk(key)).Bytes() == expected);
}

// The model of a file a call has just rewritten: it keeps its encoding and ends every line in
// CR LF.
Model ReadRewritten(const std::optional<std::string>& bytes, const Model& before) {
  FUZZ_CHECK(bytes.has_value());
  Model after = ReadModel(*bytes);
  FUZZ_CHECK(after.utf8 == before.utf8);
  FUZZ_CHECK(*bytes == Normalized(after));
  return after;
}

// One write of `keys` to `section`, checked against the model; returns the file's new model.
Model CheckWrite(const std::filesystem::path& path, const Model& before,
                 const std::optional<std::string>& bytes_before, const std::string& section,
                 const IniKeyValues& keys) {
  const std::error_code error = WriteIniKeys(path, Text::FromGbk(section), keys);
  const std::optional<std::string> bytes = FileBytes(path);
  if (error) {
    FUZZ_CHECK(error == std::errc::invalid_argument);
    FUZZ_CHECK(bytes == bytes_before);
    return before;
  }
  if (keys.empty()) {
    FUZZ_CHECK(bytes == bytes_before);
    return before;
  }
  Model after = ReadRewritten(bytes, before);

  const std::string folded = Folded(section);
  FUZZ_CHECK(LinesOutside(after, folded) == LinesOutside(before, folded));
  Model expected = before;
  if (!expected.sections.contains(folded)) {
    expected.order.push_back(folded);
    expected.sections[folded].name = section;
  }
  ModelSection& written = expected.sections[folded];
  for (const auto& [key, value] : keys) {
    written.values[Folded(key.Bytes())] = ReadBack(value.Bytes(), before.utf8);
  }
  FUZZ_CHECK(after.order == expected.order);
  for (const std::string& name : after.order) {
    FUZZ_CHECK(after.sections.at(name).name == expected.sections.at(name).name);
    FUZZ_CHECK(after.sections.at(name).values == expected.sections.at(name).values);
  }
  return after;
}

Model CheckDelete(const std::filesystem::path& path, const Model& before,
                  const std::optional<std::string>& bytes_before,
                  const std::vector<std::string>& sections) {
  std::vector<Text> names;
  std::set<std::string> folded;
  for (const std::string& section : sections) {
    names.push_back(Text::FromGbk(section));
    folded.insert(Folded(section));
  }
  FUZZ_CHECK(!DeleteIniSections(path, names));
  const std::optional<std::string> bytes = FileBytes(path);
  const std::vector<std::string> kept = LinesKeptByDelete(before, folded);
  if (kept == AllLines(before)) {
    FUZZ_CHECK(bytes == bytes_before);
    return before;
  }
  Model after = ReadRewritten(bytes, before);
  FUZZ_CHECK(AllLines(after) == kept);
  for (const std::string& name : folded) FUZZ_CHECK(!after.sections.contains(name));
  return after;
}

}  // namespace
}  // namespace vellora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  FuzzedDataProvider input(data, size);
  std::vector<Step> steps(input.ConsumeIntegralInRange<std::size_t>(0, 12));
  for (Step& step : steps) {
    step.call = static_cast<Call>(input.ConsumeIntegralInRange<int>(0, kCalls - 1));
    for (std::uint16_t& arg : step.args) arg = input.ConsumeIntegral<std::uint16_t>();
  }
  const std::string file = input.ConsumeRemainingBytesAsString();

  // A new file in every run (an empty input part means none), as another program would put it.
  static const std::filesystem::path path = fuzz::ScratchDirectory() / "data.dat";
  std::filesystem::remove(path);
  if (!file.empty()) FUZZ_CHECK(!WriteFileAtomically(path, file));
  std::optional<std::string> bytes = FileBytes(path);
  Model model = ReadModel(bytes.value_or(""));

  for (const Step& step : steps) {
    const Decoder decode(file, model);
    if (std::getenv("VELLORA_FUZZ_TRACE") != nullptr) {
      std::fprintf(stderr, "call %d: section \"%s\" key \"%s\" value \"%s\"\n",
                   static_cast<int>(step.call), decode.Section(step.args[0]).c_str(),
                   decode.Key(step.args[1], decode.Section(step.args[0])).c_str(),
                   decode.Value(step.args[2]).c_str());
    }
    const std::string section = decode.Section(step.args[0]);
    const auto key = [&](int i) { return Text::FromGbk(decode.Key(step.args[i], section)); };
    const auto value = [&](int i) { return Text::FromGbk(decode.Value(step.args[i])); };
    switch (step.call) {
      case Call::kRead:
        CheckReads(path, model, decode, step);
        break;
      case Call::kWrite:
        model = CheckWrite(path, model, bytes, section, {{key(1), value(2)}});
        break;
      case Call::kWriteTwo:
        model = CheckWrite(path, model, bytes, section, {{key(1), value(2)}, {key(3), value(4)}});
        break;
      case Call::kWriteNone:
        model = CheckWrite(path, model, bytes, section, {});
        break;
      case Call::kDelete:
        model = CheckDelete(path, model, bytes, {section});
        break;
      case Call::kDeleteTwo:
        model = CheckDelete(path, model, bytes, {section, decode.Section(step.args[5])});
        break;
    }
    bytes = FileBytes(path);
  }
  return 0;
}
