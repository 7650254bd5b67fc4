// XmlFile: one open text file that reads whole into ANSI text and writes ANSI text out in the
// file's encoding, with its byte-order mark, and tells in its result what it found and did.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/streams.h"

struct XmlFile {
    qx::Stream stream;       // none when closed
    uint32_t flags = 0;      // XmlDocFlag: the open mode and the byte-order marks found or wanted
    int32_t fileLength = 0;  // bytes after the mark (reading), the length so far (appending)
    int32_t byteCount = 0;   // bytes the next raw read or write moves
    int32_t unitSize = 0;    // 1, or 2 for UTF-16; 0 until a file with content is opened
    int32_t units = 0;       // units read or to write
    std::string result;      // the pieces that tell what happened
    std::string encoding;    // the file's encoding name; empty for the ANSI code page

    // Opens for appending (ModeAppend), writing (ModeWrite) or reading; reading looks for a
    // byte-order mark, else the declared encoding, in the first 1,024 bytes; writing puts the
    // mark that the flags ask for at the start of an empty file.
    static bool Open(const char* path, XmlFile& file);
    // The byteCount bytes after the mark as ANSI text.
    static bool ReadText(XmlFile& file, std::string& out);
    static bool WriteText(XmlFile& file, const std::string& text);
    // byteCount bytes into buffer in one block; zero units are dropped and UTF-16BE swapped.
    static bool ReadRaw(void* buffer, XmlFile& file);
    // units units from source, else from buffer (which UTF-16BE swaps in place).
    static bool WriteRaw(void* buffer, XmlFile& file, const void* source);
    // False when no stream was open, or when what was buffered could not be written.
    static bool Close(XmlFile& file);
    static void SwapBytes(uint16_t* units, int32_t count);
};
