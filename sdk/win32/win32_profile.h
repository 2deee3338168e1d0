#pragma once
// Win32 stand-in: private-profile (".ini") access on real text files.
//
// Files hold "[section]" lines and "key=value" lines; other lines (comments,
// blanks) are kept as they are.  Section and key names match without regard
// to case.  Values are read with their surrounding blanks removed and one
// pair of matching surrounding quotes stripped.  Writes keep the rest of the
// file, replace a key in place or add it at the end of its section (adding
// the section at the end of the file), and write "\r\n" line ends.  Paths
// are looked up as the file functions do ("\" or "/", any case).
#include "sdk/win32/win32_base.h"

#include <string>

namespace win32
{

// The key's value copied into `buffer` (at most size - 1 characters and a
// terminator), or `defaultValue` when the file, section or key is missing.
// A null key lists the section's keys, a null section the file's sections,
// each name terminated and the list ended by a second terminator.  Returns
// the characters copied, not counting the terminator.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName);

// The key's value read as a decimal integer (leading blanks, a sign and the
// digits; reading stops at the first other character, so text gives 0), or
// `defaultValue` when the key is missing.
UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                           const char* fileName);

// Writes key=value into the section, creating the file and the section as
// needed.  A null value deletes the key, a null key the whole section.
// FALSE when the file cannot be written.  Supports
// test::FailNext("WritePrivateProfileStringA").
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

namespace test
{
// Keeps profile files in memory, for fuzzers that run the settings readers
// and writers thousands of times a second: while on, the first call on a
// file reads it from disk (missing: empty) and every later read and write
// of it works on the copy in memory; the disk is never written.  Files are
// told apart by the name the calls give ("\" read as "/").  Turning it on or
// off forgets the copies.
void KeepProfilesInMemory(bool on);
// Replaces the copy of a file kept in memory with the text (turning keeping
// on), and gives back the copy's text as the calls left it ("\r\n" line
// ends; empty for a file not kept).
void SetProfileText(const char* fileName, const std::string& text);
std::string GetProfileText(const char* fileName);
} // namespace test

} // namespace win32
