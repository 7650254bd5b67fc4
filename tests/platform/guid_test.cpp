/*
 * Pins down a GUID in memory, as braced text and in comparisons. The same sample goes through the
 * compile-time literal, the UTF-16 COM calls and the narrow qx::ParseGuid, and they must agree on
 * it. They differ in what they leave in the output after a failure, which the malformed cases
 * record.
 */
#include "platform/guid/guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/win32/hresult.h"

namespace {

constexpr GUID kSample = qx::GuidLiteral("{D6031C42-FF31-49a0-9B3F-89D504D523EC}");
// Evaluated by the compiler, so a broken literal parser stops the build before a test can run.
static_assert(kSample.Data1 == 0xD6031C42 && kSample.Data2 == 0xFF31 && kSample.Data3 == 0x49A0 &&
              kSample.Data4[0] == 0x9B && kSample.Data4[7] == 0xEC);

TEST(Guid, MemoryLayoutMatchesWindows) {
    // The first three fields are stored low byte first, so D6031C42 becomes 42 1C 03 D6, while the
    // eight bytes of Data4 keep the order of the text.
    const uint8_t expected[16] = {0x42, 0x1C, 0x03, 0xD6, 0x31, 0xFF, 0xA0, 0x49,
                                  0x9B, 0x3F, 0x89, 0xD5, 0x04, 0xD5, 0x23, 0xEC};
    uint8_t bytes[16];
    std::memcpy(bytes, &kSample, sizeof bytes);
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);

    GUID parsed{};
    ASSERT_EQ(CLSIDFromString(u"{D6031C42-FF31-49a0-9B3F-89D504D523EC}", &parsed), S_OK);
    std::memcpy(bytes, &parsed, sizeof bytes);
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
}

TEST(Guid, FormatAndParseRoundTrip) {
    struct Case {
        GUID guid;
        const char* text;
    } cases[] = {
        {kSample, "{D6031C42-FF31-49A0-9B3F-89D504D523EC}"},
        {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
        {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
         "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
        {{0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}},
         "{01020304-0506-0708-090A-0B0C0D0E0F10}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The output is in upper case: the 49a0 of kSample's literal comes back as 49A0.
        EXPECT_EQ(qx::GuidToString(c.guid), c.text);

        OLECHAR wide[40];
        // Filled first, so that the zero found at index 38 is known to have been written by the
        // call.
        std::fill(std::begin(wide), std::end(wide), u'x');
        // Braces, hyphens and 32 digits make 38 characters, and the count returned includes the
        // terminator. With room for only 38, as below, the call returns 0 and writes nothing.
        ASSERT_EQ(StringFromGUID2(c.guid, wide, 39), 39);
        EXPECT_EQ(wide[38], u'\0');
        EXPECT_EQ(std::u16string(wide, 38), std::u16string(c.text, c.text + 38));

        GUID back{};
        ASSERT_EQ(CLSIDFromString(wide, &back), S_OK);
        EXPECT_EQ(back, c.guid);
        GUID iid{};
        ASSERT_EQ(IIDFromString(wide, &iid), S_OK);
        EXPECT_EQ(iid, c.guid);
        GUID narrow{};
        ASSERT_TRUE(qx::ParseGuid(c.text, &narrow));
        EXPECT_EQ(narrow, c.guid);
    }

    OLECHAR small[38];
    std::fill(std::begin(small), std::end(small), u'x');
    EXPECT_EQ(StringFromGUID2(kSample, small, 38), 0);
    EXPECT_EQ(small[0], u'x');
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(Guid, HexDigitsInEitherCase) {
    for (const char* text :
         {"{d6031c42-ff31-49a0-9b3f-89d504d523ec}", "{D6031C42-FF31-49A0-9B3F-89D504D523EC}",
          "{d6031C42-Ff31-49a0-9B3f-89d504D523eC}"}) {
        SCOPED_TRACE(text);
        GUID g{};
        ASSERT_TRUE(qx::ParseGuid(text, &g));
        EXPECT_EQ(g, kSample);
        // The text is pure ASCII, so widening it char by char gives correct UTF-16.
        std::u16string wide(text, text + std::strlen(text));
        GUID c{};
        ASSERT_EQ(CLSIDFromString(wide.c_str(), &c), S_OK);
        EXPECT_EQ(c, kSample);
    }
}

TEST(Guid, MalformedTextIsRefused) {
    const std::u16string good = u"{D6031C42-FF31-49a0-9B3F-89D504D523EC}";
    std::u16string wideLookalike = good;
    // A parser that cut each character to a byte before testing it would take this one for a hex
    // digit.
    wideLookalike[36] = 0x0143;  // low byte is 'C'
    const std::u16string cases[] = {
        u"",
        u"D6031C42-FF31-49a0-9B3F-89D504D523EC",
        u"{D6031C42-FF31-49a0-9B3F-89D504D523EC",
        u"{D6031C42-FF31-49a0-9B3F-89D504D523EC}x",
        u"{D6031C42-FF31-49a0-9B3F-89D504D523E}",
        u"{D6031C42-FF31-49a0-9B3F-89D504D523EG}",
        u"{D6031C42-FF31-49a0-9B3F_89D504D523EC}",
        u"{D6031C4-2FF31-49a0-9B3F-89D504D523EC}",
        u"{ 6031C42-FF31-49a0-9B3F-89D504D523EC}",
        u"(D6031C42-FF31-49a0-9B3F-89D504D523EC)",
        u"{D6031C42-FF31-49a0-9B3F-89D504D523EC}}",
        u"QuorvixDb.Connection",  // a ProgID: not looked up yet
        wideLookalike,
    };
    for (const std::u16string& text : cases) {
        SCOPED_TRACE(qx::WideToUtf8(text));
        // Outputs start as kSample so that a change is visible. On failure the two COM calls clear
        // theirs to GUID_NULL, each with its own error code, while ParseGuid leaves its output as
        // it was.
        GUID clsid = kSample;
        EXPECT_EQ(CLSIDFromString(text.c_str(), &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, GUID_NULL);
        GUID iid = kSample;
        EXPECT_EQ(IIDFromString(text.c_str(), &iid), E_INVALIDARG);
        EXPECT_EQ(iid, GUID_NULL);
        // In UTF-8 this character becomes two bytes, so the narrow parser would no longer meet the
        // case being tried.
        if (text == wideLookalike) continue;
        GUID parsed = kSample;
        EXPECT_FALSE(qx::ParseGuid(qx::WideToUtf8(text), &parsed));
        EXPECT_EQ(parsed, kSample);  // left alone
    }
}

TEST(Guid, NullArguments) {
    GUID g = kSample;
    // A null text counts as the null GUID and succeeds, unlike the empty string above; a null
    // output pointer is an error.
    EXPECT_EQ(CLSIDFromString(nullptr, &g), S_OK);
    EXPECT_EQ(g, GUID_NULL);
    g = kSample;
    EXPECT_EQ(IIDFromString(nullptr, &g), S_OK);
    EXPECT_EQ(g, GUID_NULL);
    EXPECT_EQ(CLSIDFromString(u"{D6031C42-FF31-49a0-9B3F-89D504D523EC}", nullptr), E_INVALIDARG);
    EXPECT_FALSE(qx::ParseGuid("{D6031C42-FF31-49a0-9B3F-89D504D523EC}", nullptr));
}

TEST(Guid, EqualityLooksAtEveryField) {
    GUID other = kSample;
    EXPECT_TRUE(IsEqualGUID(other, kSample));
    EXPECT_TRUE(IsEqualIID(other, kSample));
    EXPECT_TRUE(IsEqualCLSID(other, kSample));
    EXPECT_FALSE(other != kSample);
    // Fields 0 to 2 are Data1 to Data3, and 3 to 10 are the bytes of Data4, so 10 is Data4[7].
    // Each pass flips a single bit, and a comparison that skipped a part would fail under that
    // number.
    for (int field = 0; field < 11; ++field) {
        SCOPED_TRACE(field);
        GUID changed = kSample;
        if (field == 0) changed.Data1 ^= 0x80000000u;
        if (field == 1) changed.Data2 ^= 1;
        if (field == 2) changed.Data3 ^= 1;
        if (field >= 3) changed.Data4[field - 3] ^= 1;
        EXPECT_FALSE(changed == kSample);
        EXPECT_TRUE(changed != kSample);
        EXPECT_FALSE(IsEqualGUID(changed, kSample));
    }
}

}  // namespace
