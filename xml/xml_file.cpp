// The text-file record: byte-order marks and declared encodings on opening, whole-file reads
// and writes in one block each, conversion to and from the ANSI code page, and the result
// pieces that tell what happened.
#include "xml/xml_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/win32/errors.h"
#include "xml/xml_codec.h"
#include "xml/xml_doc.h"

namespace {

struct ByteOrderMark {
    const char* bytes;
    int32_t length;
    const char* encoding;
    uint32_t flag;
};

// Tried in this order.
constexpr ByteOrderMark kMarks[] = {
    {"\xEF\xBB\xBF", 3, "UTF-8", XmlDocFlag::Utf8Bom},
    {"\xFF\xFE", 2, "UTF-16LE", XmlDocFlag::Utf16Le},
    {"\xFE\xFF", 2, "UTF-16BE", XmlDocFlag::Utf16Be},
};
// Cleared as a group before one is set, so that two marks do not stand together.
constexpr uint32_t kMarkFlags = XmlDocFlag::Utf8Bom | XmlDocFlag::Utf16Le | XmlDocFlag::Utf16Be;
constexpr uint32_t kModeFlags =
    XmlDocFlag::ModeRead | XmlDocFlag::ModeWrite | XmlDocFlag::ModeAppend;
// Bytes read from the start of the file to find a mark or a declared encoding; a declaration
// beyond them goes unseen.
constexpr int32_t kExamined = 1024;

constexpr const char* kLostPiece = "(chars lost in conversion!) ";

// Takes the text of the last system error, so it has to run before another system call can replace
// that error.
bool Fail(XmlFile& f) {
    f.result = XmlDoc::LastSystemErrorText();
    return false;
}

// A conversion measured first, then done into room of n + extra bytes (UTF-16 to a code page
// needs one byte beyond the count). False when a non-empty source gives nothing.
bool ConvertToBytes(const char* to, const char* from, const void* source, int32_t length,
                    std::string& out, bool& lost, int32_t extra) {
    const int32_t target = XmlCodec::CodePageOf(to);
    if (target == XmlCodec::kUtf16 || target == XmlCodec::kUtf32) {
        SetLastError(ERROR_INVALID_PARAMETER);  // their units are no bytes
        return false;
    }
    XmlConverter c;
    c.to = to;
    c.from = from;
    c.source = source;
    c.sourceLength = length;
    const int32_t n = XmlCodec::Convert(c, nullptr);
    if (n <= 0) {
        out.clear();
        lost = false;
        return length == 0;
    }
    // The extra bytes are room only: c.count still says n, and the resize below cuts the string to
    // what was written.
    out.assign(static_cast<size_t>(n) + static_cast<size_t>(extra), '\0');
    c.count = n;
    const int32_t written = XmlCodec::Convert(c, out.data());
    if (written <= 0) return false;
    out.resize(static_cast<size_t>(written));
    lost = c.lost != 0;
    return true;
}

bool ConvertToUtf16(const std::string& text, std::vector<uint16_t>& out) {
    XmlConverter c;
    c.to = "UTF-16";
    c.from = "";
    c.source = text.data();
    c.sourceLength = static_cast<int32_t>(text.size());
    const int32_t n = XmlCodec::Convert(c, nullptr);
    // No units counts as failure here; WriteText has already returned for an empty text.
    if (n <= 0) return false;
    out.assign(static_cast<size_t>(n), 0);
    c.count = n;
    const int32_t written = XmlCodec::Convert(c, out.data());
    if (written <= 0) return false;
    out.resize(static_cast<size_t>(written));
    return true;
}

// An encoding that names UTF-16 makes a file without its mark a UTF-16 one: its bytes are
// UTF-16 units, never single bytes (unicodeFFFE is the big-endian one).
void TakeUtf16Name(XmlFile& f) {
    // A size of 2 means the form is already settled, for instance by a mark, and the name has no
    // say.
    if (f.unitSize != 1) return;
    const int32_t page = XmlCodec::CodePageOf(f.encoding.c_str());
    if (page != XmlCodec::kUtf16 && page != 1201) return;
    // The plain UTF-16 page is taken as little-endian. The UTF-8 mark flag goes too, since the
    // three exclude each other.
    f.flags = (f.flags & ~kMarkFlags) |
              (page == XmlCodec::kUtf16 ? XmlDocFlag::Utf16Le : XmlDocFlag::Utf16Be);
    f.unitSize = 2;
}

// The document's own test lets bytes pass that only look like UTF-8 (it reads no second bit
// of a continuation byte): GBK's D6 D0 would be taken for UTF-8 and lost in its conversion.
bool IsStrictUtf8(const std::string& text) {
    // Without an output buffer the call returns the length needed, or 0 for an invalid sequence.
    // An empty text gives 0 as well.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

// The trailing space separates the pieces strung together in result.
std::string Number(int32_t n) {
    return std::to_string(n) + " ";
}

}  // namespace

// Turns 0x3C00 into 0x003C; the cast drops the bits that the left shift carries past 16.
void XmlFile::SwapBytes(uint16_t* units, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        units[i] = static_cast<uint16_t>((units[i] >> 8) | (units[i] << 8));
}

// Append wins when both writing modes are set, and neither of them means reading. Reading sets
// fileLength but not byteCount, which ReadText goes by and the caller has to fill in first.
bool XmlFile::Open(const char* path, XmlFile& f) {
    f.result.clear();
    const bool append = (f.flags & XmlDocFlag::ModeAppend) != 0;
    const bool write = (f.flags & XmlDocFlag::ModeWrite) != 0;
    f.stream.reset(qx::OpenStream(path, append ? "ab" : write ? "wb" : "rb"));
    if (!f.stream) return Fail(f);
    // A failure after the open closes the file again; the text is taken before the close.
    auto fail = [&f] {
        Fail(f);
        f.stream.reset();
        return false;
    };
    FILE* stream = f.stream.get();
    bool marked = false;
    if (!append && !write) {
        // The length is found by seeking to the end, so the position must go back to the start
        // before the read.
        if (!qx::SeekStream(stream, 0, SEEK_END)) return fail();
        const int64_t length = qx::TellStream(stream);
        if (length < 0 || !qx::SeekStream(stream, 0, SEEK_SET)) return fail();
        if (length > static_cast<int64_t>(XmlDoc::kMaxTextLength)) {
            // No system call has failed here, so result gets a text of its own.
            f.stream.reset();
            f.result = "File too long";
            return false;
        }
        f.fileLength = static_cast<int32_t>(length);
        const int32_t n = std::min(f.fileLength, kExamined);
        // An empty file leaves the mark flags, unitSize and encoding as the caller set them.
        if (n != 0) {
            std::string head(static_cast<size_t>(n), '\0');
            size_t done = 0;
            if (!qx::ReadStream(stream, head.data(), head.size(), &done)) return fail();
            head.resize(done);
            // When reading, the file's own bytes decide, so mark flags from an earlier use must
            // not survive.
            f.flags &= ~kMarkFlags;
            f.unitSize = 1;
            int32_t skip = 0;
            for (const ByteOrderMark& mark : kMarks) {
                // A head shorter than the mark compares unequal, so a file of one byte needs no
                // special case.
                if (head.compare(0, static_cast<size_t>(mark.length), mark.bytes) != 0) continue;
                f.flags |= mark.flag;
                // From here fileLength counts the text only: a 10-byte file that starts with FF FE
                // has 8 bytes left, or 4 units.
                f.fileLength -= mark.length;
                if (mark.length == 2) f.unitSize = 2;
                f.encoding = mark.encoding;
                skip = mark.length;
                marked = true;
                break;
            }
            // The head was read only to be examined; the next read has to start at the first byte
            // of text, at 0 without a mark.
            if (!qx::SeekStream(stream, skip, SEEK_SET)) return fail();
            if (!marked) {
                f.encoding = XmlDoc::SniffEncoding(head.c_str());
                // Undeclared text that starts with '<' is taken as UTF-8, the default of XML.
                // Other text keeps an empty encoding, which makes ReadText try to detect UTF-8.
                if (f.encoding.empty() && head[0] == '<') f.encoding = "UTF-8";
            }
        }
    } else {
        f.unitSize = 1;
        if (append) {
            const int64_t position = qx::TellStream(stream);
            if (position < 0) return fail();
            // Clamped to fit the field; the tests here and in WriteText ask only whether it is 0.
            f.fileLength = static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX));
        }
        // The mark the flags ask for decides the form of what is written, also when the file
        // already holds text and gets none.
        for (const ByteOrderMark& mark : kMarks) {
            if (!(f.flags & mark.flag)) continue;
            // The first mark in table order wins and the other mark flags go.
            f.flags = (f.flags & ~kMarkFlags) | mark.flag;
            f.encoding = mark.encoding;
            if (mark.length == 2) f.unitSize = 2;
            // A mark counts as one only at the very start of a file; further on it would be read
            // as text.
            if (f.fileLength == 0) {
                if (!qx::WriteStream(stream, mark.bytes, static_cast<size_t>(mark.length)))
                    return fail();
                marked = true;
            }
            break;
        }
    }
    // Gives "UTF-16LE BOM + " when a mark was read or written, and "UTF-8 " for an encoding
    // without one.
    if (!f.encoding.empty()) f.result = f.encoding + (marked ? " BOM +" : "") + " ";
    return true;
}

// The buffer must hold byteCount bytes. On return units counts what is left in it after the nulls
// are gone, in the machine's byte order.
bool XmlFile::ReadRaw(void* buffer, XmlFile& f) {
    size_t done = 0;
    if (!qx::ReadStream(f.stream.get(), buffer, static_cast<size_t>(f.byteCount), &done))
        return Fail(f);
    const bool wide = f.unitSize == 2;
    // A short read is accepted, and an odd last byte is dropped: 7 bytes make 3 wide units.
    f.units = static_cast<int32_t>(done / (wide ? 2 : 1));
    f.result = "length " + Number(f.units);
    int32_t kept = 0;
    if (wide) {
        auto* units = static_cast<uint16_t*>(buffer);
        // Packs in place: kept never passes i, so no unread unit is overwritten. The bytes 'a', 0,
        // 'b' leave units at 2 and result at "length 3 (1 nulls removed) ".
        for (int32_t i = 0; i < f.units; ++i)
            if (units[i] != 0) units[kept++] = units[i];
    } else {
        auto* bytes = static_cast<char*>(buffer);
        for (int32_t i = 0; i < f.units; ++i)
            if (bytes[i] != 0) bytes[kept++] = bytes[i];
    }
    if (kept != f.units) {
        f.result += "(" + std::to_string(f.units - kept) + " nulls removed) ";
        f.units = kept;
    }
    // Zero is the same in either byte order, so the removal can come first and only the kept units
    // are swapped.
    if (wide && (f.flags & XmlDocFlag::Utf16Be)) {
        SwapBytes(static_cast<uint16_t*>(buffer), f.units);
        f.result += "endian swap ";
    }
    return true;
}

// Clears the pieces that Open left in result, so a caller who wants them has to take them before
// this call.
bool XmlFile::ReadText(XmlFile& f, std::string& out) {
    f.result.clear();
    out.clear();
    if (f.byteCount == 0) {
        f.result = "0 length ";
        return true;
    }
    // Has to come before the test of unitSize, which picks the wide or the byte branch.
    TakeUtf16Name(f);
    std::string pieces;
    bool lost = false;
    if (f.unitSize == 2) {
        // One unit more than half the bytes, so that an odd count fits too: 7 bytes go into 4
        // units.
        std::vector<uint16_t> units(static_cast<size_t>(f.byteCount / 2) + 1, 0);
        if (!ReadRaw(units.data(), f)) return false;
        if (!ConvertToBytes("", "UTF-16", units.data(), f.units, out, lost, 1)) return Fail(f);
        pieces = "to " + std::to_string(out.size()) + " bytes ";
    } else {
        // Noted now, because a successful detection fills in f.encoding below.
        const bool detect = f.encoding.empty();
        std::string raw(static_cast<size_t>(f.byteCount), '\0');
        if (!ReadRaw(raw.data(), f)) return false;
        raw.resize(static_cast<size_t>(f.units));
        if (XmlCodec::CanConvert(f.encoding.c_str(), "")) {
            if (!ConvertToBytes("", f.encoding.c_str(), raw.data(), f.units, out, lost, 1))
                return Fail(f);
            pieces = "to length " + Number(static_cast<int32_t>(out.size()));
        } else {
            out = std::move(raw);
            if (detect) {
                int32_t nonAscii = 0;
                // Pure ASCII reads the same without conversion, so nonAscii must be above 0 before
                // the stricter test is run.
                if (XmlDoc::IsValidUtf8(out.data(), f.units, &nonAscii) && nonAscii > 0 &&
                    IsStrictUtf8(out)) {
                    f.encoding = "UTF-8";
                    std::string ansi;
                    if (!ConvertToBytes("", "UTF-8", out.data(), f.units, ansi, lost, 1))
                        return Fail(f);
                    out = std::move(ansi);
                    pieces = "to length " + Number(static_cast<int32_t>(out.size()));
                }
            }
        }
        if (lost) pieces += kLostPiece;
        // Reset so that the check below, which serves the UTF-16 branch, does not add the piece a
        // second time.
        lost = false;
        if (detect) pieces += "(used UTF-8 detection) ";
    }
    if (lost) pieces += kLostPiece;
    f.result += pieces;
    return true;
}

// With a null source the buffer is written and may be swapped in place; otherwise source is
// written and left unchanged, the swap being done on a copy.
bool XmlFile::WriteRaw(void* buffer, XmlFile& f, const void* source) {
    const void* data = source != nullptr ? source : buffer;
    const bool wide = f.unitSize == 2;
    const size_t bytes = static_cast<size_t>(f.units) * (wide ? 2 : 1);
    std::vector<uint16_t> copy;
    if (wide && (f.flags & XmlDocFlag::Utf16Be)) {
        if (source == nullptr) {
            SwapBytes(static_cast<uint16_t*>(buffer), f.units);
        } else {
            copy.resize(static_cast<size_t>(f.units));
            std::memcpy(copy.data(), source, bytes);
            SwapBytes(copy.data(), f.units);
            data = copy.data();
        }
        f.result += "endian swap ";
    }
    if (!qx::WriteStream(f.stream.get(), data, bytes)) return Fail(f);
    f.result += "length " + Number(f.units);
    return true;
}

bool XmlFile::WriteText(XmlFile& f, const std::string& text) {
    f.result.clear();
    if (text.empty()) {
        f.result = "0 length ";
        return true;
    }
    const auto length = static_cast<int32_t>(text.size());
    if (f.unitSize == 1) {
        // A declared UTF-16 makes a UTF-16 file, with its mark when nothing is written yet,
        // so that it reads back.
        TakeUtf16Name(f);
        // The size has only just turned to 2, so Open has written no UTF-16 mark for this file.
        if (f.unitSize == 2 && f.fileLength == 0) {
            // Relies on the order of kMarks: index 1 must stay the little-endian entry and index 2
            // the big-endian one.
            const ByteOrderMark& mark = (f.flags & XmlDocFlag::Utf16Le) ? kMarks[1] : kMarks[2];
            if (!qx::WriteStream(f.stream.get(), mark.bytes, 2)) return Fail(f);
            f.result = std::string(mark.encoding) + " BOM + ";
        }
    }
    std::string pieces;
    if (f.unitSize == 2) {
        std::vector<uint16_t> units;
        if (!ConvertToUtf16(text, units)) return Fail(f);
        f.units = static_cast<int32_t>(units.size());
        pieces = "from byte length " + Number(length);
        if (!WriteRaw(units.data(), f, nullptr)) return false;
    } else if (XmlCodec::CanConvert("", f.encoding.c_str())) {
        std::string converted;
        bool lost = false;
        if (!ConvertToBytes(f.encoding.c_str(), "", text.data(), length, converted, lost, 0))
            return Fail(f);
        // units counts what is written, the piece what came in: 4 bytes of GBK that become 6 in
        // UTF-8 give "length 6 from length 4 ".
        f.units = static_cast<int32_t>(converted.size());
        pieces = "from length " + Number(length);
        if (lost) pieces += kLostPiece;
        if (!WriteRaw(converted.data(), f, nullptr)) return false;
    } else {
        f.units = length;
        // The caller's text is const, so it goes in as source and not as the buffer.
        if (!WriteRaw(nullptr, f, text.data())) return false;
    }
    f.result += pieces;
    return true;
}

bool XmlFile::Close(XmlFile& f) {
    if (!f.stream) return false;
    // Ownership is given up first, so that the record does not close the stream a second time.
    const bool closed = qx::CloseStream(f.stream.release());
    // The mode goes even when closing fails, so a new one must be set before the next Open for
    // writing. Mark flags and encoding stay.
    f.flags &= ~kModeFlags;
    return closed;
}
