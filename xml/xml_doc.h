// XmlDoc: one XML document, or loose HTML, held as one text in the ANSI code page with an
// index of fixed-size element records that point into it. Parsing copies no text; navigation
// reads names and markup from the text through the records' offsets. The static services
// escape and unescape markup characters and code UTF-8 and UTF-16.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "xml/xml_element.h"
#include "xml/xml_index.h"
#include "xml/xml_marks.h"
#include "xml/xml_scan.h"
#include "xml/xml_types.h"

class XmlDoc {
  public:
    XmlDoc() = default;
    XmlDoc(const XmlDoc& source) { Assign(source); }
    XmlDoc& operator=(const XmlDoc& source) {
        Assign(source);
        return *this;
    }
    ~XmlDoc() = default;

    // The copy of a whole document: text, position, flags, the records in use (with room for
    // at least 8) and the marks in use.
    void Assign(const XmlDoc& source);

    // State.
    const std::string& Text() const { return text_; }
    const std::string& Result() const { return result_; }
    int32_t Parent() const { return parent_; }
    int32_t Element() const { return element_; }
    int32_t Child() const { return child_; }
    int32_t Used() const { return used_; }
    int32_t FreeHead() const { return freeHead_; }
    int32_t NodeType() const { return nodeType_; }
    int32_t NodeOffset() const { return nodeOffset_; }
    int32_t NodeLength() const { return nodeLength_; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    const XmlIndex& Index() const { return index_; }
    XmlElement& Record(int32_t i) { return index_.Record(i); }
    const XmlElement& Record(int32_t i) const { return index_.Record(i); }

    // The document and its records.
    // Records allocated, record 0 not IllFormed, a root element and no sibling beside it.
    bool WellFormed() const;
    void SetPosition(int32_t parent, int32_t element, int32_t child);
    // Room for target records (0: used + used / 2), at most one segment more per call.
    bool GrowIndex(int32_t target = 0);
    // The index of a new record at the end of the index; records are never reused.
    int32_t NewRecord() {
        if (used_ == index_.Allocated()) MakeRoom();
        return used_++;
    }
    // Links record as a child of parent after the sibling after, or first when after is 0.
    void LinkElement(int32_t parent, int32_t after, int32_t record);
    // Unlinks record from its parent's children and frees it with its subtree; returns its
    // previous sibling, 0 when it was the first child.
    int32_t UnlinkElement(int32_t record);
    // Flags record Deleted and puts it at the head of the free list; returns its old next.
    int32_t FreeRecord(int32_t record);
    // Frees record and everything under it; returns record's next sibling.
    int32_t FreeSubtree(int32_t record);

    // Parsing.
    // Sets the document text (NULL: empty) and parses it; true when it is well-formed.
    bool ParseText(const char* text);
    bool ParseText(const std::string& text);
    bool ParseAll();
    // Parses the scan's text from offset 0 as content of record parent; returns the first
    // element record created, 0 when none. The first problem goes to the result text.
    int32_t ParseSubtree(int32_t parent, XmlScan& scan);

    // Navigation.
    bool FindElement(const char* name);
    bool FindChild(const char* name);
    int32_t FindNamedElement(int32_t parent, int32_t after, const char* name) const;
    // Moves to the next node under the parent whose type is in typeMask (0: any); returns
    // its type, 0 when there is none.
    int32_t NextNode(int32_t typeMask);
    bool Descend();
    bool Ascend();
    std::string GetName() const;
    std::string TagName(int32_t element) const;
    std::string GetAttrName(int32_t n) const;
    std::string ElementPath(int32_t element) const;

    // Marks: named positions in numbered maps.
    bool SetMark(const char* name, int32_t map);
    bool GotoMark(const char* name, int32_t map);
    bool SetMarkBuckets(int32_t count, int32_t map);
    // Map number map, created (with every missing map below it) when it does not exist.
    std::pair<XmlMarkMap*, bool> MarkMapAt(int32_t map, int32_t buckets);
    // Drops marks whose record was deleted.
    void PruneMarks();
    int32_t MarkMapCount() const;
    const XmlMarkMap* MarkMap(int32_t map) const;
    static int32_t NameHash(const char* name, int32_t count);
    // The highest map number a mark can use.
    static constexpr int32_t kMaxMarkMap = 0xFFFF;

    // Editing: the affected stretch of the text is replaced and the records after it move.
    // Replaces length bytes at offset by text; growth reserves half again plus 128 bytes.
    void Splice(int32_t offset, int32_t length, const std::string& text);
    // Moves every record after record in document order by delta (record's descendants too
    // unless skipChildren) and grows every ancestor of record, record 0 included, by delta.
    void ShiftOffsets(int32_t record, int32_t delta, bool skipChildren);
    // After delta bytes changed at a non-element node under parent that follows element
    // elementBefore (0: the node comes before every element of parent).
    void ShiftAfterNode(int32_t parent, int32_t elementBefore, int32_t delta);
    // Puts token.string under element parent (0: the document): after the reference node
    // (token.start, token.length) or element after, or at the end of the content, opening an
    // empty parent; token.flags holds the XmlEditFlag bits. Settles after to the sibling the
    // new markup follows; leaves token.start where the markup landed and token.string as it
    // was inserted. Returns the bytes replaced; -1, with nothing changed, when the text or the
    // parent's end tag would grow past what the offsets and the record hold.
    int32_t InsertMarkup(int32_t parent, int32_t& after, XmlToken& token);
    // The attribute of element (or, while a processing instruction is the current node and
    // element is the current element, its pseudo-attribute), unescaped; empty when none.
    std::string GetAttr(int32_t element, const char* name) const;
    // Writes the value in double quotes, escaped (quotes included), in place of the old value
    // or as a new attribute after the last one.
    bool SetAttr(int32_t element, const char* name, const char* value, int32_t flags);
    bool SetAttrInt(int32_t element, const char* name, int32_t value, int32_t flags);
    // The text of the current non-element node, or of an element without child elements.
    std::string GetText(int32_t element) const;
    bool SetText(int32_t element, const char* text, int32_t flags);
    bool SetTextInt(int32_t element, int32_t value);
    std::string GetInnerMarkup(int32_t element) const;
    // Replaces the content of the current element by markup, parsed into records; false when
    // the markup is ill-formed (it is inserted all the same, its problem in the result text).
    bool SetInnerMarkup(const char* markup);
    // The markup of a new node of nodeType; false for a lone end tag and a CDATA text that
    // holds "]]>".
    static bool NodeMarkup(int32_t nodeType, const char* text, std::string& markup);
    // CDATA section(s) that read back as text: every "]]>" is split across two sections.
    static std::string CdataMarkup(const char* text);

    // Adding and removing at the current position (XmlEditFlag: AsChild, InsertBefore, ...).
    bool AddElement(const char* name, const char* value, int32_t flags);
    bool AddElementInt(const char* name, int32_t value, int32_t flags);
    // True when the markup was one well-formed element.
    bool AddMarkup(const char* markup, int32_t flags);
    bool AddNode(int32_t nodeType, const char* text, int32_t flags);
    // The element's markup with the whitespace after it that leads to the next tag.
    std::string GetElementMarkup(int32_t element) const;
    bool DeleteElement();
    bool DeleteChild();
    // Removes element with its subtree and the whitespace after it; returns its previous
    // sibling.
    int32_t RemoveElement(int32_t element);
    bool DeleteNode();
    // Removes the node (or, for nodeType Element, the element) and reports the node before it
    // through element, nodeType, offset and length.
    void RemoveNodeMarkup(int32_t parent, int32_t& element, int32_t& nodeType, int32_t& offset,
                          int32_t& length);

    // Entities.
    static std::string EncodeEntities(const char* text, int32_t flags);
    static std::string DecodeEntities(const char* text, int32_t length);

    // Unicode coding. Encoders write at buffer + count and grow count; a NULL buffer only
    // counts.
    static bool IsValidUtf8(const char* text, int32_t length, int32_t* nonAscii);
    static int32_t DecodeUtf8Char(const char*& p, const char* end);
    static void EncodeUtf8Char(int32_t codePoint, char* buffer, int32_t& count);
    static int32_t DecodeUtf16Char(const uint16_t*& p, const uint16_t* end);
    static void EncodeUtf16Char(int32_t codePoint, uint16_t* buffer, int32_t& count);
    static int32_t Utf16ToUtf8(char* out, const uint16_t* text, int32_t capacity);
    // With out, at most capacity units are written: the conversion stops before a character
    // that would pass it, and the result tells the input bytes consumed.
    static int32_t Utf8ToUtf16(uint16_t* out, const char* text, int32_t length, int32_t capacity);

    // Text files and encodings. The document text is always in the ANSI code page; a file
    // comes only by the path that the caller gives.
    // UTF-8 to the ANSI code page; *lost tells whether a character had no ANSI form.
    static std::string Utf8ToAnsi(const char* text, int32_t* lost);
    static std::string AnsiToUtf8(const char* text);
    // The encoding that a text declares (its XML declaration, or the charset of an HTML head's
    // Content-Type meta element); empty when it declares none.
    static std::string SniffEncoding(const char* text);
    // Reads a whole file into ANSI text: by its byte-order mark, else forcedEncoding, else its
    // declared encoding, else UTF-8 when it is valid UTF-8 with non-ASCII characters. result
    // tells what was found and done; flags gives and receives the byte-order-mark flags. Every
    // pointer may be NULL.
    static bool ReadFileText(const char* path, std::string* text, std::string* result,
                             uint32_t* flags, const char* forcedEncoding);
    // Writes ANSI text out in the encoding its flags (a byte-order mark), encoding or its own
    // declaration say.
    static bool WriteFileText(const char* path, const std::string& text, std::string* result,
                              uint32_t* flags, const char* encoding);
    // Loads and parses a file; a failed load leaves the document as it was, its result text
    // telling why.
    bool LoadFile(const char* path);
    // Saves the document in the form it was loaded in (the same mark, the same UTF-16 order).
    bool SaveFile(const char* path);
    // The system's text for the last error, its first line only; empty when there is none.
    static std::string LastSystemErrorText();

    // The longest document text the offsets can address.
    static constexpr size_t kMaxTextLength = 0x7FFFFFFE;

  private:
    // Record 0 of a document that never had records, so that a new document can be built.
    void EnsureRecords();
    bool CanGrowBy(int64_t delta) const {
        return static_cast<int64_t>(text_.size()) + delta <= static_cast<int64_t>(kMaxTextLength);
    }
    // Where the attributes of element (or of the current processing instruction) are read:
    // the tag's bytes, and its offset in the text; false when neither is current.
    // skip is where the attributes begin in the tag: after "<" or "<?".
    bool AttributeTag(int32_t element, std::string& tag, int32_t& offset, int32_t& skip) const;
    // Whether a node at offset, length lies between element elementBefore (0: the start of the
    // content) and the next element of parent. Markup inserted ill-formed can make a scanned
    // node run over elements; edits relative to such a node are refused.
    bool NodeFits(int32_t parent, int32_t elementBefore, int32_t offset, int32_t length) const;
    // The tag name of element as the parser reads it, for the end tag that opening it writes.
    std::string EndTagName(int32_t element) const;
    // A new zeroed record under which a fragment is parsed, one level below parent.
    int32_t NewFragmentRoot(int32_t parent);
    void MakeRoom();
    bool HasRecords() const { return index_.Allocated() > 0; }
    bool LiveRecord(int32_t i) const {
        return HasRecords() && i >= 0 && i < used_ && !Record(i).Deleted();
    }
    XmlScan ScanAt(int32_t offset) const;
    std::string NameTokenAt(int32_t offset, int32_t skip) const;
    void Note(std::string message);
    void CloseNotEnded(int32_t& cur, int32_t& depth, XmlNodeStack& stack, int32_t parseRoot,
                       const XmlScan& scan, const XmlToken* endTag);
    void FreeMarks() { marks_.reset(); }
    void CopyMarksFrom(const XmlDoc& source);
    void ResetToEmpty();

    std::string text_;
    std::string result_;
    int32_t parent_ = 0;
    int32_t element_ = 0;
    int32_t child_ = 0;
    int32_t used_ = 0;
    int32_t freeHead_ = 0;
    int32_t nodeType_ = 0;
    int32_t nodeOffset_ = 0;
    int32_t nodeLength_ = 0;
    uint32_t flags_ = 0;
    std::unique_ptr<std::unique_ptr<XmlMarkMap>[]> marks_;  // NULL-terminated, by map number
    XmlIndex index_;
};
