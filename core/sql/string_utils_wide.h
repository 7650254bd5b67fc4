// Slicing, searching, trimming, splitting and escaping of UTF-16 text (COM strings and
// NUL-terminated wide strings). Positions given and returned count from 1, as Basic's Mid and
// InStr do; a null text behaves as an empty one. Starts and lengths keep their 16-bit types
// here, but are widened before any arithmetic, so no value of them wraps.
// Arrays of pieces come back as std::vector<qx::Bstr>, which frees them with the COM allocator.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bstr/bstr.h"

// Puts `length` characters of text from `start` into *out, freeing what it held. A length
// below 0 or past the end takes the rest of the text; a start below 1 counts as 1 and a start
// past the end gives an empty string. An empty text leaves *out unchanged.
void MidW(const OLECHAR* text, int16_t start, int16_t length, qx::Bstr* out);

// Position of the first occurrence of sought at or after `start` (below 1 counts as 1); 0 when
// there is none or either text is empty. Without caseSensitive both sides are upper-cased
// character by character: ASCII, Latin-1 and Latin Extended-A letters whose capital is in
// those ranges (so "ÿ" meets "Ÿ", "ı" meets "I"); every other character compares as it is.
// The result is 32-bit: a match past 32,767 characters is reported as it is.
int32_t InStrW(int16_t start, const OLECHAR* text, const OLECHAR* sought, int32_t caseSensitive);

// Removes leading and trailing blanks, carriage returns and line feeds; tabs stay.
void TrimW(OLECHAR* text);
void TrimW(std::u16string* text);

// Position of the ")" that closes the "(" at `start`, nested pairs skipped; 0 when none does.
int32_t FindCloseParenW(int16_t start, const OLECHAR* text);

// Every line feed becomes CR LF, one already preceded by CR included. Null and empty stay.
void LfToCrLfBstr(qx::Bstr* text);
// "<" becomes "&lt;", ">" becomes "&gt;".
void EscapeAnglesBstr(qx::Bstr* text);
// "&" becomes "&amp;".
void EscapeAmpBstr(qx::Bstr* text);
// Every blank becomes "+".
void SpacesToPlusBstr(qx::Bstr* text);

// Pieces that SplitW gives: occurrences of the separator + 1; 0 for a null or empty text.
// A null separator is "|". A separator of several characters is matched whole, and the
// search goes on after it, so "a<>b" split at "<>" gives "a" and "b".
uint32_t CountTokensW(const OLECHAR* text, const OLECHAR* separator = nullptr);

// Replaces *pieces with the pieces of text between separators, in order, at most maxCount of
// them; empty pieces count («a||b» gives "a", "", "b"), a null or empty text gives none.
// *count (when given) receives the number stored.
void SplitW(std::vector<qx::Bstr>* pieces, const OLECHAR* text, uint32_t maxCount, uint32_t* count,
            const OLECHAR* separator = nullptr);

// Reads "key=value" pairs separated by ";": "=" ends a key (a ";" before it is part of the
// key), ";" or the end of the text ends a value. Pairs with an empty key are skipped, a key
// without "=" at the end is dropped, an empty value is stored as a null string. Replaces
// *keys and *values; returns the number of pairs.
uint32_t ParseKeyValueListW(const OLECHAR* text, std::vector<qx::Bstr>* keys,
                            std::vector<qx::Bstr>* values);
