// Whole text files in and out of the document: the static reads and writes with their result
// texts, the document's load and save, and the system's text for the last error.
#include <memory>
#include <string>

#include "platform/win32/errors.h"
#include "platform/win32/format_message.h"
#include "platform/win32/local_memory.h"
#include "xml/xml_doc.h"
#include "xml/xml_file.h"

namespace {

constexpr uint32_t kModeFlags =
    XmlDocFlag::ModeRead | XmlDocFlag::ModeWrite | XmlDocFlag::ModeAppend;

struct LocalFreer {
    void operator()(char* text) const { LocalFree(text); }
};

}  // namespace

std::string XmlDoc::LastSystemErrorText() {
    const DWORD code = GetLastError();
    // The system allocates the text, so that a long one is never cut.
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
        nullptr);
    const std::unique_ptr<char, LocalFreer> owned(text);
    if (length == 0 || text == nullptr) return std::string();
    std::string line(text, length);
    line.resize(line.find_first_of("\r\n") == std::string::npos ? line.size()
                                                                : line.find_first_of("\r\n"));
    return line;
}

bool XmlDoc::ReadFileText(const char* path, std::string* text, std::string* result, uint32_t* flags,
                          const char* forced) {
    XmlFile file;
    // A read opens for reading only, whatever mode the flags carry.
    file.flags = ((flags != nullptr ? *flags : 0) & ~kModeFlags) | XmlDocFlag::ModeRead;
    if (text != nullptr) text->clear();
    const bool opened = XmlFile::Open(path, file);
    std::string r = file.result;
    bool read = false;
    if (opened) {
        if (forced != nullptr && *forced != 0 && file.encoding != forced && file.unitSize == 1) {
            file.encoding = forced;
            r += "forced " + file.encoding + " ";
        }
        file.byteCount = file.fileLength;
        std::string out;
        read = XmlFile::ReadText(file, out);
        XmlFile::Close(file);
        if (r.empty()) r = file.encoding.empty() ? "ANSI " : file.encoding + " ";
        r += file.result;
        if (read && text != nullptr) *text = std::move(out);
        if (flags != nullptr) *flags = file.flags;
    }
    if (result != nullptr) *result = std::move(r);
    return opened && read;
}

bool XmlDoc::WriteFileText(const char* path, const std::string& text, std::string* result,
                           uint32_t* flags, const char* encoding) {
    XmlFile file;
    file.flags = ((flags != nullptr ? *flags : 0) & ~XmlDocFlag::ModeRead) | XmlDocFlag::ModeWrite;
    const bool opened = XmlFile::Open(path, file);
    std::string r = file.result;
    bool written = false;
    if (opened) {
        if (file.encoding.empty() && !text.empty()) {
            file.encoding = SniffEncoding(text.c_str());
            if (file.encoding.empty() && text[0] == '<') file.encoding = "UTF-8";
            if (!file.encoding.empty()) r += file.encoding + " ";
        }
        // A given encoding wins unless a mark was asked for: the mark says what follows it.
        const bool marked =
            (file.flags & (XmlDocFlag::Utf8Bom | XmlDocFlag::Utf16Le | XmlDocFlag::Utf16Be)) != 0;
        if (encoding != nullptr && *encoding != 0 && file.encoding != encoding &&
            file.unitSize == 1 && !marked) {
            file.encoding = encoding;
            r += "forced " + file.encoding + " ";
        }
        written = XmlFile::WriteText(file, text);
        const std::string pieces = file.result;
        const bool closed = XmlFile::Close(file);
        if (written && !closed) {
            written = false;
            r += LastSystemErrorText();
        } else {
            r += pieces;
        }
        if (flags != nullptr) *flags = file.flags;
    }
    if (result != nullptr) *result = std::move(r);
    return opened && written;
}

bool XmlDoc::LoadFile(const char* path) {
    std::string text;
    std::string result;
    uint32_t flags = flags_;
    if (!ReadFileText(path, &text, &result, &flags, nullptr)) {
        // The document stays as it was, so that no record points into text that went.
        result_ = std::move(result);
        return false;
    }
    if (text.size() > kMaxTextLength) {
        result_ = result + "Document too long";
        return false;
    }
    text_ = std::move(text);
    result_ = std::move(result);
    flags_ = flags;
    return ParseAll();  // the file pieces stay ahead of any parse message
}

bool XmlDoc::SaveFile(const char* path) {
    return WriteFileText(path, text_, &result_, &flags_, nullptr);
}
