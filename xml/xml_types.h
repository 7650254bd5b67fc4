// The constants of the XML document: node kinds, document flags, element-record flags and the
// flags that edits take. Node kinds are bits so that a caller can combine them into a mask.
#pragma once

#include <cstdint>

namespace XmlNodeType {
inline constexpr int32_t Element = 1;
inline constexpr int32_t Text = 2;
inline constexpr int32_t Whitespace = 4;
inline constexpr int32_t CData = 8;
inline constexpr int32_t ProcessingInstruction = 16;
inline constexpr int32_t Comment = 32;
inline constexpr int32_t DocType = 64;
inline constexpr int32_t LoneEndTag = 128;
inline constexpr int32_t NodeError = 0x8000;
}  // namespace XmlNodeType

// Document flags; the file flags are shared with the file record of the text-file services.
namespace XmlDocFlag {
inline constexpr uint32_t Utf16Le = 0x1;
inline constexpr uint32_t Utf8Bom = 0x4;
inline constexpr uint32_t IgnoreCase = 0x8;
inline constexpr uint32_t ModeRead = 0x10;
inline constexpr uint32_t ModeWrite = 0x20;
inline constexpr uint32_t ModeAppend = 0x40;
inline constexpr uint32_t Utf16Be = 0x80;
}  // namespace XmlDocFlag

// Flags in word 4 of an element record, above the 16 bits of its level.
namespace XmlElementFlag {
inline constexpr uint32_t Deleted = 0x20000;
inline constexpr uint32_t FirstSibling = 0x80000;
inline constexpr uint32_t NotEnded = 0x100000;
inline constexpr uint32_t ErrorInside = 0x200000;
inline constexpr uint32_t IllFormed = 0x800000;
}  // namespace XmlElementFlag

// Flags that callers give to escaping and to edits.
namespace XmlEditFlag {
inline constexpr int32_t Cdata = 1;
inline constexpr int32_t NoLineBreak = 2;
inline constexpr int32_t SpaceBeforeSlash = 4;
inline constexpr int32_t KeepRefs = 8;
inline constexpr int32_t NoEndTag = 0x10;
inline constexpr int32_t EscapeQuotes = 0x100;
inline constexpr int32_t ReplaceContent = 0x1000;
inline constexpr int32_t InsertBefore = 0x2000;
inline constexpr int32_t AsChild = 0x4000;
}  // namespace XmlEditFlag
