#pragma once

// INI profile files with the behaviour of Windows' private-profile functions
// (GetPrivateProfileString, WritePrivateProfileString, ...): GBK text, CRLF lines, one
// "[section]" header per section and one "key=value" line per key. The rules, including the
// points Windows leaves open, are listed at the top of ini.cpp.
//
// Every write rewrites the file crash-safely (see safe_file.h) under a process-wide lock, so
// writers on several threads never lose each other's updates. Reads use a parsed copy of the
// file that is checked against the file on every call, so a file changed by anyone reads fresh.

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace vellora {

// Settings that hold passwords are written for the user alone (0600, see safe_file.h).
enum class IniAccess { kKeepMode, kOwnerOnly };

// The value of a key; the empty text for a missing file, section or key.
Text ReadIniKey(const std::filesystem::path& file, const Text& section, const Text& key);

// The values of several keys of one section, in the order asked, from one read of the file;
// each as ReadIniKey gives it.
std::vector<Text> ReadIniKeys(const std::filesystem::path& file, const Text& section,
                              const std::vector<Text>& keys);

// Sets a key: a missing file is created, a missing section is appended at the end of the file,
// an existing key's value is replaced in place and a new key goes to the end of its section.
// A section or key name that would not read back as itself, or a value holding CR or LF, is
// refused with invalid_argument and nothing is written (the rules are at the top of ini.cpp).
std::error_code WriteIniKey(const std::filesystem::path& file, const Text& section, const Text& key,
                            const Text& value, IniAccess access = IniAccess::kKeepMode);

// Several WriteIniKey calls on one section, in order, landing in the file together.
using IniKeyValues = std::vector<std::pair<Text, Text>>;
std::error_code WriteIniKeys(const std::filesystem::path& file, const Text& section,
                             const IniKeyValues& keys, IniAccess access = IniAccess::kKeepMode);

// The section holds exactly `keys` afterwards, in that order: its other keys go, its comment
// lines and its place in the file stay; a missing section is appended. Refused like
// WriteIniKeys.
std::error_code ReplaceIniSection(const std::filesystem::path& file, const Text& section,
                                  const IniKeyValues& keys,
                                  IniAccess access = IniAccess::kKeepMode);

// Sets the keys given a value and removes those given none (as WritePrivateProfileString does
// for a null value), in one write, within a section that exists: a missing section is not
// created, and the answer is no_such_file_or_directory. Names and values are refused like
// WriteIniKeys'.
using IniKeyEdits = std::vector<std::pair<Text, std::optional<Text>>>;
std::error_code EditIniSectionKeys(const std::filesystem::path& file, const Text& section,
                                   const IniKeyEdits& edits);

// Removes a section with all its keys (its comment lines stay); a missing file or section is no
// error.
std::error_code DeleteIniSection(const std::filesystem::path& file, const Text& section);
// DeleteIniSection for several sections, in one write.
std::error_code DeleteIniSections(const std::filesystem::path& file,
                                  const std::vector<Text>& sections);

// All section names in file order.
std::vector<Text> ListIniSections(const std::filesystem::path& file);

}  // namespace vellora
