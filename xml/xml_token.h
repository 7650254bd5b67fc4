// XmlToken, what a scan step found: the kind and extent of a node, its flags and a string (a
// tag name, a processing-instruction target or an error text). XmlNodeStack keeps one per
// open start tag while a text is parsed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct XmlToken {
    static constexpr uint32_t EmptyElement = 0x10000;  // a start tag ending in "/>"

    int32_t type = 0;
    int32_t start = 0;
    int32_t length = 0;
    uint32_t flags = 0;
    std::string string;
};

// A stack of tokens that grows to 2 × capacity + 6 entries (6, 18, 42, ...) when full, so that
// nesting is bounded by memory, not by a fixed array.
class XmlNodeStack {
  public:
    XmlToken& Push();
    void Pop() { --top_; }
    XmlToken& Top() { return entries_[top_]; }
    XmlToken& At(int32_t i) { return entries_[i]; }
    int32_t TopIndex() const { return top_; }
    int32_t Capacity() const { return capacity_; }

  private:
    std::unique_ptr<XmlToken[]> entries_;
    int32_t capacity_ = 0;
    int32_t top_ = -1;
};
