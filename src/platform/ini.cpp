#include "platform/ini.h"

// How the files are read and written. Where Windows' private-profile functions have a rule,
// this follows it; where they leave a point open, the decision is written here.
//
// Reading
// - A line ends at CR LF, LF or a lone CR. Blanks (space, tab) at both ends of a line are
//   ignored. A file that starts with a UTF-8 byte order mark is read as UTF-8 (as Windows
//   does) and written back as UTF-8 with the mark; every other file is GBK.
// - "[name]" starts a section. The name runs to the last "]" of the line that is a character
//   of its own (a lead byte takes the byte after it), so a two-byte character whose second
//   byte is "]" or "[" stays in the name; the blanks inside the brackets are ignored. A line that
//   starts with "[" but has no "]" is not a header: it is kept and ignored, and the lines after it
//   stay in the section before it.
// - "key=value": the key runs to the first "="; blanks around key and value are ignored, and a
//   value enclosed in a matching pair of double or single quotes loses them.
// - Lines that start with ";" are comments. Comments, blank lines, lines without "=" and lines
//   before the first header are kept byte for byte but are no keys.
// - Section and key names compare without regard to the case of ASCII letters. Letters that
//   are the second byte of a two-byte character are compared exactly.
// - Duplicate sections: reads and writes use the first section of a name; ListIniSections
//   names it once, at its first place; DeleteIniSection removes every section of the name, so
//   a deleted route cannot come back from a duplicate. A section with an empty name is not
//   listed. Duplicate keys: the first one counts.
//
// Writing
// - Every write reads the file fresh, changes only the lines it must and writes the whole file
//   back through a temporary file (safe_file.h); untouched lines keep their bytes (in a UTF-8
//   file too, whatever GBK could hold of them), every line ends in CR LF afterwards, the last
//   one included.
// - A write whose section or key name would not read back as that name is refused
//   (invalid_argument) and changes nothing: an empty name, blanks at either end, CR, LF or NUL,
//   a name that ends in a lead byte (the reader pairs it with the next byte), a key holding "="
//   or starting with ";" or "[". A "]" inside a section name reads back, as the last one ends
//   the header. Values are written as they stand, except that one holding CR or LF, which
//   would start a line of its own, is refused too. A UTF-8 file holds characters, not bytes: a
//   name there must be text that GBK maps, or it would come back as "?" and name another
//   section or key; a value is written with "?" for what GBK does not map.
// - A replaced key keeps its place and the spelling of its name: "name=value". A new key goes
//   after the last non-blank line of its section; a new section, "[section]" and its keys, goes
//   at the end of the file, with no blank line before it.
// - Deleting a section keeps the comment lines that stood inside it, as Windows does: they
//   then belong to the section before.
//
// Caching
// - A parsed copy of each file is kept and checked on every call: a different inode, size,
//   modification or change time means a fresh read. File times can repeat for writes that
//   come close together, so while a copy is younger than the file system's time resolution
//   (20 ms, or 2 s on file systems that keep whole seconds) the file's bytes are compared too.

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/safe_file.h"

namespace vellora {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

enum class LineKind { kOther, kSection, kKey };

struct IniLine {
  std::string raw;  // the line without its ending, GBK
  // The line as a UTF-8 file holds it, where converting `raw` back could lose characters.
  std::optional<std::string> utf8;
  LineKind kind = LineKind::kOther;
  std::string name;    // section or key name as written
  std::string folded;  // the name with ASCII letters in lower case
  std::string value;   // key value as read
};

struct IniDocument {
  bool utf8 = false;
  std::vector<IniLine> lines;
  // Folded section name -> index of its first header. Built by Parse for the cached copies
  // that readers share; an edited copy is written out and dropped, never indexed again.
  std::unordered_map<std::string_view, std::size_t> first_header;
};

// Whether the name ends in a lead byte of its own, whose second half would be the byte written
// after the name.
bool EndsInLeadByte(std::string_view name) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < name.size(); i += CharLengthAt(name, i)) last = i;
  return !name.empty() && last == name.size() - 1 &&
         IsLeadByte(static_cast<unsigned char>(name[last]));
}

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n", 2)) != std::string_view::npos;
}

bool ReadsBackAsName(std::string_view name) {
  return !name.empty() && TrimAscii(name).size() == name.size() && !HoldsLineBreak(name) &&
         name.find('\0') == std::string_view::npos && !EndsInLeadByte(name);
}

bool IsWritableSection(std::string_view name) { return ReadsBackAsName(name); }

// Whether a name, written into a UTF-8 file, reads back from it as itself.
bool Utf8HoldsName(std::string_view name) { return GbkFromUtf8(Utf8FromGbk(name)) == name; }

bool IsWritableKey(std::string_view name) {
  return ReadsBackAsName(name) && name.find('=') == std::string_view::npos && name.front() != ';' &&
         name.front() != '[';
}

IniLine ParseLine(std::string raw) {
  IniLine line;
  line.raw = std::move(raw);
  const std::string_view content = TrimAscii(line.raw);
  if (content.empty() || content.front() == ';') return line;
  if (content.front() == '[') {
    std::size_t close = std::string_view::npos;
    for (std::size_t i = 1; i < content.size(); ++i) {
      const auto byte = static_cast<unsigned char>(content[i]);
      if (IsLeadByte(byte)) {
        ++i;
      } else if (byte == ']') {
        close = i;
      }
    }
    if (close == std::string_view::npos) return line;
    line.kind = LineKind::kSection;
    line.name = std::string(TrimAscii(content.substr(1, close - 1)));
    line.folded = LowerAscii(line.name);
    return line;
  }
  // "=" (0x3D) is never the second byte of a GBK character, so a byte search is safe.
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) return line;
  line.kind = LineKind::kKey;
  line.name = std::string(TrimAscii(content.substr(0, equals)));
  line.folded = LowerAscii(line.name);
  std::string_view value = TrimAscii(content.substr(equals + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  line.value = std::string(value);
  return line;
}

IniDocument Parse(std::string_view bytes) {
  IniDocument doc;
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    doc.utf8 = true;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    if (doc.utf8) {
      doc.lines.push_back(ParseLine(GbkFromUtf8(line)));
      doc.lines.back().utf8 = std::string(line);
    } else {
      doc.lines.push_back(ParseLine(std::string(line)));
    }
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
        bytes[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    if (doc.lines[i].kind == LineKind::kSection)
      doc.first_header.try_emplace(doc.lines[i].folded, i);
  }
  return doc;
}

std::string Serialize(const IniDocument& doc) {
  std::string out;
  std::size_t size = 0;
  for (const IniLine& line : doc.lines) size += line.raw.size() + 2;
  out.reserve(size);
  if (doc.utf8) out += kUtf8Bom;
  for (const IniLine& line : doc.lines) {
    if (!doc.utf8) {
      out += line.raw;
    } else if (line.utf8) {
      out += *line.utf8;
    } else {
      out += Utf8FromGbk(line.raw);
    }
    out += "\r\n";
  }
  return out;
}

// Index of the first header of a section, or lines.size().
std::size_t FindSection(const IniDocument& doc, const std::string& folded) {
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    if (doc.lines[i].kind == LineKind::kSection && doc.lines[i].folded == folded) return i;
  }
  return doc.lines.size();
}

// One past the last line of the section whose header is at `header`.
std::size_t SectionEnd(const IniDocument& doc, std::size_t header) {
  std::size_t i = header + 1;
  while (i < doc.lines.size() && doc.lines[i].kind != LineKind::kSection) ++i;
  return i;
}

// A key line's name as a UTF-8 file spells it.
std::string_view Utf8KeyName(std::string_view utf8_line) {
  const std::string_view content = TrimAscii(utf8_line);
  return TrimAscii(content.substr(0, content.find('=')));
}

// Call with names that IsWritableSection and IsWritableKey accept and a value without line breaks.
void SetKey(IniDocument& doc, const std::string& section_name, const std::string& key_name,
            const std::string& value) {
  const std::string folded_key = LowerAscii(key_name);
  const std::size_t header = FindSection(doc, LowerAscii(section_name));
  if (header == doc.lines.size()) {
    doc.lines.push_back(ParseLine("[" + section_name + "]"));
    doc.lines.push_back(ParseLine(key_name + "=" + value));
    return;
  }
  const std::size_t end = SectionEnd(doc, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    IniLine& line = doc.lines[i];
    if (line.kind == LineKind::kKey && line.folded == folded_key) {
      std::optional<std::string> utf8;
      if (line.utf8) utf8 = std::string(Utf8KeyName(*line.utf8)) + "=" + Utf8FromGbk(value);
      line = ParseLine(line.name + "=" + value);
      line.utf8 = std::move(utf8);
      return;
    }
  }
  std::size_t insert_at = header + 1;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (!TrimAscii(doc.lines[i].raw).empty()) insert_at = i + 1;
  }
  doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insert_at),
                   ParseLine(key_name + "=" + value));
}

// --- the checked cache ---

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileStamp StampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t WallClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

// True when a later write could not leave the same stamp: the file's times lie further back
// than the file system's time resolution at the moment the bytes were read.
bool Settled(const FileStamp& stamp, std::int64_t read_at) {
  const bool whole_seconds = stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0;
  const std::int64_t resolution = whole_seconds ? 2'000'000'000 : 20'000'000;
  const std::int64_t newest = std::max(Nanoseconds(stamp.modified), Nanoseconds(stamp.changed));
  return newest + resolution < read_at;
}

struct CachedFile {
  FileStamp stamp;
  std::string bytes;
  std::shared_ptr<const IniDocument> doc;
  bool settled = false;
};

std::mutex cache_mutex;  // guards the cache and orders every read-modify-write of a file
std::map<std::string, CachedFile> cache;

const std::shared_ptr<const IniDocument>& EmptyDocument() {
  static const std::shared_ptr<const IniDocument> empty = std::make_shared<IniDocument>();
  return empty;
}

// The parsed file as it is now; a missing file is an empty one. A file that exists but cannot
// be read also gives the empty document, with `error` set so that no write replaces it.
// Call with cache_mutex held.
std::shared_ptr<const IniDocument> Load(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  const std::string key = path.string();
  const std::int64_t read_at = WallClockNow();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR)
      error = std::error_code(errno, std::generic_category());
    cache.erase(key);
    return EmptyDocument();
  }
  if (!S_ISREG(st.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
    cache.erase(key);
    return EmptyDocument();
  }
  const FileStamp stamp = StampOf(st);
  auto found = cache.find(key);
  if (found != cache.end() && found->second.stamp == stamp && found->second.settled) {
    return found->second.doc;
  }
  std::optional<std::string> bytes = ReadWholeFile(path, error);
  if (!bytes) {
    if (error == std::errc::no_such_file_or_directory) error.clear();
    cache.erase(key);
    return EmptyDocument();
  }
  // The stamp taken before the read is kept with the bytes: if the file changed in between,
  // the next call sees a newer stamp and reads again.
  if (found != cache.end() && found->second.stamp == stamp && found->second.bytes == *bytes) {
    found->second.settled = Settled(stamp, read_at);
    return found->second.doc;
  }
  CachedFile entry;
  entry.stamp = stamp;
  entry.doc = std::make_shared<IniDocument>(Parse(*bytes));
  entry.bytes = std::move(*bytes);
  entry.settled = Settled(stamp, read_at);
  auto doc = entry.doc;
  cache[key] = std::move(entry);
  return doc;
}

// The key lines of the first section of that name go; comments and other lines stay.
void RemoveKeys(IniDocument& doc, const std::string& section_name) {
  const std::size_t header = FindSection(doc, LowerAscii(section_name));
  if (header == doc.lines.size()) return;
  const auto first = doc.lines.begin() + static_cast<std::ptrdiff_t>(header + 1);
  const auto end = doc.lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(doc, header));
  doc.lines.erase(
      std::remove_if(first, end, [](const IniLine& line) { return line.kind == LineKind::kKey; }),
      end);
}

template <typename Edit>
std::error_code Modify(const std::filesystem::path& path, Edit&& edit,
                       IniAccess access = IniAccess::kKeepMode) {
  std::lock_guard lock(cache_mutex);
  std::error_code error;
  IniDocument doc = *Load(path, error);
  if (error) return error;
  doc.first_header.clear();  // its keys point into the cached copy's lines
  if (!edit(doc)) return {};
  error = WriteFileAtomically(
      path, Serialize(doc), LinkPolicy::kFollow, 0644, Durability::kSynced,
      access == IniAccess::kOwnerOnly ? FileAccess::kOwnerOnly : FileAccess::kKeepMode);
  cache.erase(path.string());
  return error;
}

}  // namespace

std::vector<Text> ReadIniKeys(const std::filesystem::path& file, const Text& section,
                              const std::vector<Text>& keys) {
  std::vector<Text> values(keys.size());
  std::lock_guard lock(cache_mutex);
  std::error_code ignored;  // an unreadable file reads as an empty one
  const std::shared_ptr<const IniDocument> doc = Load(file, ignored);
  const auto found = doc->first_header.find(LowerAscii(section.Bytes()));
  if (found == doc->first_header.end()) return values;
  const std::size_t header = found->second;
  const std::size_t end = SectionEnd(*doc, header);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string folded_key = LowerAscii(keys[k].Bytes());
    for (std::size_t i = header + 1; i < end; ++i) {
      const IniLine& line = doc->lines[i];
      if (line.kind == LineKind::kKey && line.folded == folded_key) {
        values[k] = Text::FromGbk(line.value);
        break;
      }
    }
  }
  return values;
}

Text ReadIniKey(const std::filesystem::path& file, const Text& section, const Text& key) {
  return ReadIniKeys(file, section, {key}).front();
}

std::error_code WriteIniKey(const std::filesystem::path& file, const Text& section, const Text& key,
                            const Text& value, IniAccess access) {
  return WriteIniKeys(file, section, {{key, value}}, access);
}

namespace {

std::error_code SetKeys(const std::filesystem::path& file, const Text& section,
                        const IniKeyValues& keys, IniAccess access, bool replace) {
  bool writable = IsWritableSection(section.Bytes());
  for (const auto& [key, value] : keys) {
    writable = writable && IsWritableKey(key.Bytes()) && !HoldsLineBreak(value.Bytes());
  }
  if (!writable) return std::make_error_code(std::errc::invalid_argument);
  bool refused = false;
  const std::error_code error = Modify(
      file,
      [&](IniDocument& doc) {
        refused = doc.utf8 && !(Utf8HoldsName(section.Bytes()) &&
                                std::all_of(keys.begin(), keys.end(), [](const auto& key_value) {
                                  return Utf8HoldsName(key_value.first.Bytes());
                                }));
        if (refused) return false;
        if (replace) RemoveKeys(doc, section.Bytes());
        for (const auto& [key, value] : keys)
          SetKey(doc, section.Bytes(), key.Bytes(), value.Bytes());
        // A replacement always writes: the file may hold keys to drop or a mode to narrow.
        return replace || !keys.empty();
      },
      access);
  return refused ? std::make_error_code(std::errc::invalid_argument) : error;
}

}  // namespace

std::error_code WriteIniKeys(const std::filesystem::path& file, const Text& section,
                             const IniKeyValues& keys, IniAccess access) {
  return SetKeys(file, section, keys, access, false);
}

std::error_code ReplaceIniSection(const std::filesystem::path& file, const Text& section,
                                  const IniKeyValues& keys, IniAccess access) {
  return SetKeys(file, section, keys, access, true);
}

std::error_code EditIniSectionKeys(const std::filesystem::path& file, const Text& section,
                                   const IniKeyEdits& edits) {
  bool writable = IsWritableSection(section.Bytes());
  for (const auto& [key, value] : edits) {
    writable = writable && IsWritableKey(key.Bytes()) && !(value && HoldsLineBreak(value->Bytes()));
  }
  if (!writable) return std::make_error_code(std::errc::invalid_argument);
  std::error_code refusal;
  const std::error_code error = Modify(file, [&](IniDocument& doc) {
    if (doc.utf8 && !(Utf8HoldsName(section.Bytes()) &&
                      std::all_of(edits.begin(), edits.end(), [](const auto& edit) {
                        return Utf8HoldsName(edit.first.Bytes());
                      }))) {
      refusal = std::make_error_code(std::errc::invalid_argument);
      return false;
    }
    const std::size_t header = FindSection(doc, LowerAscii(section.Bytes()));
    if (header == doc.lines.size()) {
      refusal = std::make_error_code(std::errc::no_such_file_or_directory);
      return false;
    }
    for (const auto& [key, value] : edits) {
      if (value) {
        SetKey(doc, section.Bytes(), key.Bytes(), value->Bytes());
        continue;
      }
      // Every line of the key goes, so that a duplicate cannot take its place.
      const std::string folded_key = LowerAscii(key.Bytes());
      const auto first = doc.lines.begin() + static_cast<std::ptrdiff_t>(header + 1);
      const auto end = doc.lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(doc, header));
      doc.lines.erase(std::remove_if(first, end,
                                     [&](const IniLine& line) {
                                       return line.kind == LineKind::kKey &&
                                              line.folded == folded_key;
                                     }),
                      end);
    }
    return !edits.empty();
  });
  return refusal ? refusal : error;
}

std::error_code DeleteIniSection(const std::filesystem::path& file, const Text& section) {
  return DeleteIniSections(file, {section});
}

std::error_code DeleteIniSections(const std::filesystem::path& file,
                                  const std::vector<Text>& sections) {
  std::unordered_set<std::string> folded;
  for (const Text& section : sections) folded.insert(LowerAscii(section.Bytes()));
  return Modify(file, [&](IniDocument& doc) {
    std::vector<IniLine> kept;
    kept.reserve(doc.lines.size());
    bool deleting = false;
    for (IniLine& line : doc.lines) {
      if (line.kind == LineKind::kSection) deleting = folded.contains(line.folded);
      if (deleting && !TrimAscii(line.raw).starts_with(';')) continue;
      kept.push_back(std::move(line));
    }
    const bool changed = kept.size() != doc.lines.size();
    doc.lines = std::move(kept);
    return changed;
  });
}

std::vector<Text> ListIniSections(const std::filesystem::path& file) {
  std::lock_guard lock(cache_mutex);
  std::error_code ignored;  // an unreadable file reads as an empty one
  const std::shared_ptr<const IniDocument> doc = Load(file, ignored);
  std::vector<Text> names;
  std::unordered_set<std::string_view> seen;
  for (const IniLine& line : doc->lines) {
    if (line.kind != LineKind::kSection || line.name.empty()) continue;
    if (!seen.insert(line.folded).second) continue;
    names.push_back(Text::FromGbk(line.name));
  }
  return names;
}

}  // namespace vellora
