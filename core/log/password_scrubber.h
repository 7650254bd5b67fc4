// Drops password values from connection texts before they are shown: every log line, message
// box and error text that quotes a connection string passes through here first.
#pragma once

#include <string>
#include <string_view>

// The text as a list of "key=value" items (ODBC/OLE DB syntax: '…', "…" and {…} values, a
// doubled closing character inside is one character). The value of "Pwd", "Password" and any
// key ending in "Password" is dropped with its quotes; everything else stays byte for byte.
// Narrow text is in the process's ANSI code page and is scanned by characters.
std::string ScrubPasswords(std::string_view connectionText);
std::u16string ScrubPasswords(std::u16string_view connectionText);
