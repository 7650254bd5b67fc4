// Slicing, searching, trimming and splitting of byte text in the process's ANSI code page.
// Positions are byte offsets (1-based for MidA and InStrA, 0-based for LeftCopyA and
// CopyFromA). Under a double-byte code page the scans step over whole characters, so a
// trail byte never matches a separator, a quote or a letter; under UTF-8 they go byte by byte.
// A null text behaves as an empty one. Results are std::string and std::vector<std::string>
// (our stand-in for the reference-counted ANSI string); a loaded string table entry comes
// back as std::unique_ptr<char[]>, the owning form of a heap block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/types.h"

// The first n bytes of source (all of it when it is shorter).
std::string LeftCopyA(const char* source, size_t n);

// Source from byte n to its end; empty when n is at or past the end.
std::string CopyFromA(const char* source, size_t n);

// Puts `length` bytes of text from `start` into *destination. A length below 0 or past the end
// takes the rest of the text, a start below 1 counts as 1, a start past the end gives an empty
// string; an empty text leaves *destination untouched.
void MidA(const char* text, std::string* destination, int16_t start, int16_t length);

// Removes leading and trailing blanks, carriage returns and line feeds; tabs stay.
void TrimA(char* text);
void TrimA(std::string* text);

// Position of the first occurrence of sought that starts a character at or after `start`
// (below 1 counts as 1); 0 when there is none or either text is empty. Without caseSensitive
// ASCII letters compare without case; bytes of double-byte characters always compare exactly.
int32_t InStrA(int16_t start, const char* text, const char* sought, int32_t caseSensitive);

// Occurrences of the separator + 1; 0 for a null or empty text. A null or empty separator
// never matches. A separator of several bytes is matched whole and the search goes on after it.
uint32_t CountTokensA(const char* text, const char* separator);

// Replaces *pieces with the pieces between separators, at most maxCount of them; empty
// pieces count, a null or empty text gives none. *count (when given) receives the number.
void SplitA(std::vector<std::string>* pieces, const char* text, uint32_t maxCount, uint32_t* count,
            const char* separator);

// The module's string-table entry in a new 1024-byte block, cut to 1023 bytes; an empty text
// when the module has no such entry.
std::unique_ptr<char[]> LoadStringAlloc(HMODULE module, UINT id);

// Replaces *pieces with every piece between separators of any length («,a,,b,» at "," gives
// "", "a", "", "b", ""); an empty text gives none, an empty separator the whole text.
// Returns the number of pieces.
uint32_t SplitCString(const std::string& text, const std::string& separator,
                      std::vector<std::string>* pieces);
