// Readying a field record for the next row's text: its buffers go, and its value becomes a
// string the text can take in place (the one it holds, kept) or, without a row, nothing.
#include "core/object/qx_field.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Record {
    Record() {
        field.dataBuffer = std::malloc(8);
        field.rawBuffer = std::malloc(8);
        field.dateKind = 1;
    }
    ~Record() {
        VariantClear(&field.value);
        std::free(field.dataBuffer);
        std::free(field.rawBuffer);
    }
    QXField field{};
};

TEST(ReadyFieldForText, FreesTheBuffersAndLeavesAStringOnlyForARow) {
    enum class Held { kString, kNumber };
    struct Case {
        const char* what;
        Held held;
        bool hasRow;
        VARTYPE type;
        bool keepsTheString;
    };
    const Case cases[] = {
        {"a string for a row stays, to take the text in place", Held::kString, true, VT_BSTR, true},
        {"a number for a row becomes a null string", Held::kNumber, true, VT_BSTR, false},
        {"a string without a row goes", Held::kString, false, VT_EMPTY, false},
        {"a number without a row goes", Held::kNumber, false, VT_EMPTY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record record;
        QXField& field = record.field;
        BSTR held = nullptr;
        if (c.held == Held::kString) {
            held = SysAllocString(u"before");
            field.value.vt = VT_BSTR;
            field.value.bstrVal = held;
        } else {
            field.value.vt = VT_R8;
            field.value.dblVal = 2.5;
        }
        ReadyFieldForText(field, c.hasRow);
        EXPECT_EQ(field.dataBuffer, nullptr);
        EXPECT_EQ(field.rawBuffer, nullptr);
        EXPECT_EQ(field.dateKind, 0);
        EXPECT_EQ(field.value.vt, c.type);
        // A string that was let go must not be left behind for the text to be written into.
        EXPECT_EQ(field.value.bstrVal, c.keepsTheString ? held : nullptr);
    }
}

}  // namespace
