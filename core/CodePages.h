#pragma once
// The 8-bit code pages the system meets, as the characters of bytes 0x80 to 0xFF.
#include <string>

namespace Orn::CodePages {

// U+FFFD, what a byte or sequence without a character becomes.
constexpr wchar_t kReplacementCharacter = 0xFFFD;

// Windows-1251; 0x0000 marks the one unassigned byte (0x98).
extern const wchar_t kWindows1251[128];
// CP866, the DOS Cyrillic page (the OEM page of a Russian host).
extern const wchar_t kCp866[128];

// Bytes through a table: below 0x80 unchanged, unassigned bytes become "?".
std::wstring decode(const char* bytes, size_t count, const wchar_t* table128);
// A character through a table: below U+0080 unchanged, the first byte holding the character,
// otherwise "?". A `reserved` byte (0x80..0xFF) is never written: its character becomes "?".
unsigned char encode(wchar_t c, const wchar_t* table128, int reserved = -1);
std::string encode(const std::wstring& text, const wchar_t* table128, int reserved = -1);

// The one Windows-1251 encoder of the library, at its edges and the driver's first step
// alike: the table's first byte for each character, and the no-break space's byte never
// written, since the same byte comes in as a plain blank.
constexpr int kNoBreakSpaceByte = 0xA0;
unsigned char toWindows1251(wchar_t c);
std::string toWindows1251(const std::wstring& text);

} // namespace Orn::CodePages
