// Growth of the stack of open start tags.
#include <utility>

#include "xml/xml_token.h"

// Growing moves the entries to a new array, so a reference from an earlier Push or Top must not be
// used after this call.
XmlToken& XmlNodeStack::Push() {
    ++top_;
    if (top_ >= capacity_) {
        const int32_t capacity = 2 * capacity_ + 6;
        auto entries = std::make_unique<XmlToken[]>(static_cast<size_t>(capacity));
        for (int32_t i = 0; i < capacity_; ++i)
            entries[i] = std::move(entries_[i]);
        entries_ = std::move(entries);
        capacity_ = capacity;
    }
    return entries_[top_];
}
