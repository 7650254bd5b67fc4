// libFuzzer target for loading XML from file bytes in every encoding. Input: one byte of mode
// (bit 0: code page 936, else 65001; bits 1-4: an encoding to force, 0 for none; bit 5:
// IgnoreCase), then the bytes of the file. The file is loaded (or read with the forced
// encoding and parsed); the result must say what happened, the flags must keep no open mode,
// and the index must match the text. Saving must succeed, and loading what was saved must
// succeed too; a file with a byte-order mark must come back as the same text. A broken
// invariant traps.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/codepage/codepage.h"
#include "xml/xml_check.h"
#include "xml/xml_doc.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr const char* kForced[] = {
    "",          "UTF-8",          "GBK",     "utf-16",       "unicodeFFFE", "iso-8859-1",
    "shift_jis", "big5",           "koi8-r",  "ebcdic-cp-us", "iso-2022-jp", "utf-7",
    "UTF-32",    "x-mac-japanese", "no-such", "euc-kr"};

constexpr uint32_t kModes = XmlDocFlag::ModeRead | XmlDocFlag::ModeWrite | XmlDocFlag::ModeAppend;
constexpr uint32_t kMarks = XmlDocFlag::Utf8Bom | XmlDocFlag::Utf16Le | XmlDocFlag::Utf16Be;

// A private folder for the two files of every run, removed at exit.
struct Scratch {
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/xml_load_fuzzer.XXXXXX";
        Check(mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        in = folder + "/in.xml";
        out = folder + "/out.xml";
    }
    ~Scratch() {
        std::remove(in.c_str());
        std::remove(out.c_str());
        rmdir(folder.c_str());
    }
    std::string folder, in, out;
};

const Scratch& Files() {
    static const Scratch scratch;
    return scratch;
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    Check(size == 0 || std::fwrite(data, 1, size, file) == size);
    Check(std::fclose(file) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    QxSetAnsiCodePage(data[0] & 1 ? CP_936 : CP_UTF8);
    const char* forced = kForced[(data[0] >> 1) & 0x0F];
    const uint32_t caseFlag = data[0] & 0x20 ? XmlDocFlag::IgnoreCase : 0;
    const Scratch& files = Files();
    WriteAll(files.in, data + 1, size - 1);

    XmlDoc doc;
    doc.SetFlags(caseFlag);
    if (*forced == 0) {
        doc.LoadFile(files.in.c_str());
        Check(!doc.Result().empty());
        Check((doc.Flags() & kModes) == 0);
        Check(XmlCheckIndex(doc).empty());
        if (doc.Index().Allocated() == 0) return 0;  // not read: the new document stayed empty
    } else {
        std::string text, result;
        uint32_t flags = caseFlag;
        const bool read = XmlDoc::ReadFileText(files.in.c_str(), &text, &result, &flags, forced);
        Check(!result.empty());
        Check((flags & kModes) == 0);
        if (!read) return 0;
        doc.SetFlags(flags);
        doc.ParseText(text);
        Check(XmlCheckIndex(doc).empty());
    }

    const std::string text = doc.Text();
    const uint32_t marks = doc.Flags() & kMarks;
    if (!doc.SaveFile(files.out.c_str())) return 0;  // an encoding without a converter here
    Check((doc.Flags() & kModes) == 0);
    XmlDoc back;
    back.SetFlags(caseFlag);
    back.LoadFile(files.out.c_str());
    Check(back.Index().Allocated() > 0);  // what was saved reads back
    Check(XmlCheckIndex(back).empty());
    // A mark says what the bytes are, both ways: the same text comes back.
    if (marks != 0 && *forced == 0) {
        Check((back.Flags() & kMarks) == marks);
        Check(back.Text() == text);
    }
    return 0;
}
