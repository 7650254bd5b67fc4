/*
 * Checks that FormatText fills %d, %u and %s in order from its argument list, lets %d take text
 * and %s take numbers, and copies other sequences unchanged, in narrow and wide formats.
 */
#include "core/module/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(TextFormatTest, FillsOnlyWhatItIsGivenAndCopiesTheRest) {
    int marker = 0;
    // The address differs between runs, so the expected text is built from it here.
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(&marker));
    struct Case {
        const char* name;
        std::string actual;
        std::string expected;
    };
    // Numbers are widened to 64 bits first, so %u of an int32_t -1 gives 18446744073709551615 and
    // not 4294967295.
    const Case cases[] = {
        {"%d in order", FormatText("a%db%dc", {1, -2}), "a1b-2c"},
        {"64-bit numbers", FormatText("%d %d %u", {INT64_MIN, UINT64_MAX, int32_t{-1}}),
         "-9223372036854775808 18446744073709551615 18446744073709551615"},
        {"an address is unsigned decimal", FormatText("(%d)", {&marker}), "(" + address + ")"},
        {"%s takes text of either width", FormatText("%s|%s", {"ab", u"cd"}), "ab|cd"},
        {"%s of a number, %d of a text", FormatText("%s %d", {7, "x"}), "7 x"},
        {"missing arguments give nothing", FormatText("[%d,%s,%u]", {5}), "[5,,]"},
        {"extra arguments are ignored", FormatText("%d", {1, 2, "three"}), "1"},
        {"other sequences stay as written", FormatText("%x %ld %I64d %% %%d 100% %", {1, 2, 3}),
         "%x %ld %I64d %% %%d 100% %"},
        {"no directives", FormatText("plain", {1}), "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(TextFormatTest, WideFormatsFillTheSameWay) {
    EXPECT_EQ(
        FormatText(u"设置全局连接信息：[Sybase_Context(%d)]", {static_cast<const void*>(nullptr)}),
        u"设置全局连接信息：[Sybase_Context(0)]");
    // The third directive has no argument and gives nothing. "%%" is no escape: both signs stay,
    // and so does the d after them.
    EXPECT_EQ(FormatText(u"%s：%d%s%%d", {u"连接", int16_t{-3}}), u"连接：-3%%d");
    EXPECT_EQ(FormatText(u"%d", {}), u"");
}

}  // namespace
