/*
 * Checks BSTR strings through the C functions that allocate, resize and free them, and through
 * qx::Bstr, the wrapper that owns one. The cases look at the raw bytes before and after the text
 * for the length prefix and the terminator, and several compare the count of live strings with the
 * value at their start, so a leak or an extra free shows up. Raw strings mostly sit in an Owned;
 * the reallocating functions may replace its pointer, and its destructor frees the block it holds
 * last. The ANSI case changes the process's code page and has to reset it before it ends.
 */
#include "platform/bstr/bstr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads the four bytes just before the text, where the byte length is kept. It steps back from the
// pointer unchecked, so s must not be null.
uint32_t PrefixOf(BSTR s) {
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<const char*>(s) - sizeof prefix, sizeof prefix);
    return prefix;
}

// Frees what a case allocated, even when an assertion stops it early.
struct Owned {
    // Passed by address to the reallocating functions, so it may name a different block by the end
    // of a case. Null is fine, as SysFreeString accepts it.
    BSTR p;
    ~Owned() { SysFreeString(p); }
};

TEST(Bstr, LayoutIsByteLengthThenTextThenNul) {
    Owned s{SysAllocString(u"ab中")};
    ASSERT_NE(s.p, nullptr);
    // Three UTF-16 units of two bytes make 6; the terminator is not counted.
    EXPECT_EQ(PrefixOf(s.p), 6u);
    EXPECT_EQ(SysStringByteLen(s.p), 6u);
    EXPECT_EQ(SysStringLen(s.p), 3u);
    EXPECT_EQ(std::u16string(s.p, 3), u"ab中");
    EXPECT_EQ(s.p[3], u'\0');
}

TEST(Bstr, NullAndEmptyStayDistinct) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);

    Owned empty{SysAllocString(u"")};
    ASSERT_NE(empty.p, nullptr);
    EXPECT_EQ(PrefixOf(empty.p), 0u);
    EXPECT_EQ(empty.p[0], u'\0');

    qx::Bstr null;
    qx::Bstr blank(u"");
    EXPECT_TRUE(null.is_null());
    EXPECT_FALSE(blank.is_null());
    EXPECT_TRUE(blank.empty());
    // Both have length 0, so equality has to look at nullness as well as at the text.
    EXPECT_FALSE(null == blank);
    EXPECT_TRUE(qx::Bstr(null) == null);
    EXPECT_TRUE(qx::Bstr(null).is_null());
}

TEST(Bstr, LengthKeepsEmbeddedNul) {
    // The array has no terminator of its own, so the allocation must add one after the third unit.
    const char16_t text[] = {u'a', 0, u'b'};
    Owned s{SysAllocStringLen(text, 3)};
    ASSERT_NE(s.p, nullptr);
    EXPECT_EQ(SysStringLen(s.p), 3u);
    // Compares one unit past the length, which brings the added terminator into the check.
    EXPECT_EQ(std::u16string(s.p, 4), std::u16string(u"a\0b\0", 4));

    // The view carries its length. Built from a bare pointer, the string would end at the NUL
    // after "a".
    qx::Bstr wrapped(std::u16string_view(text, 3));
    qx::Bstr copy(wrapped);
    EXPECT_EQ(copy.length(), 3u);
    EXPECT_EQ(copy.view(), std::u16string_view(text, 3));

    // No source: zeroed characters, still terminated.
    Owned zeros{SysAllocStringLen(nullptr, 3)};
    ASSERT_NE(zeros.p, nullptr);
    EXPECT_EQ(SysStringLen(zeros.p), 3u);
    EXPECT_EQ(std::u16string(zeros.p, 4), std::u16string(4, u'\0'));
}

TEST(Bstr, ByteLengthsMayBeOdd) {
    Owned s{SysAllocStringByteLen("abc", 3)};
    ASSERT_NE(s.p, nullptr);
    EXPECT_EQ(SysStringByteLen(s.p), 3u);
    // Whole units only: 3 bytes / 2 = 1, with the odd byte left out.
    EXPECT_EQ(SysStringLen(s.p), 1u);
    const char* bytes = reinterpret_cast<const char*>(s.p);
    EXPECT_EQ(std::string(bytes, 5), std::string("abc\0\0", 5));
    EXPECT_EQ(s.p[2], u'\0');  // a NUL OLECHAR follows the odd byte too

    Owned zeros{SysAllocStringByteLen(nullptr, 5)};
    ASSERT_NE(zeros.p, nullptr);
    EXPECT_EQ(SysStringByteLen(zeros.p), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(zeros.p), 7), std::string(7, '\0'));
}

TEST(Bstr, ReAllocFromInsideItself) {
    Owned s{SysAllocString(u"hello world")};
    ASSERT_NE(s.p, nullptr);
    // The source is the tail of the very string being replaced, so its text must be taken before
    // the old block is overwritten or freed.
    ASSERT_TRUE(SysReAllocString(&s.p, s.p + 6));
    EXPECT_EQ(std::u16string(s.p, SysStringLen(s.p)), u"world");
    // From "world", one unit in and three long gives "orl".
    ASSERT_TRUE(SysReAllocStringLen(&s.p, s.p + 1, 3));
    EXPECT_EQ(std::u16string(s.p, SysStringLen(s.p) + 1), std::u16string(u"orl\0", 4));

    // A null source leaves an empty string, not a null one. QxSysReAllocStringCopy differs here
    // and stores null.
    ASSERT_TRUE(SysReAllocString(&s.p, nullptr));
    ASSERT_NE(s.p, nullptr);
    EXPECT_EQ(SysStringLen(s.p), 0u);

    Owned fromNull{nullptr};
    ASSERT_TRUE(SysReAllocString(&fromNull.p, u"x"));
    EXPECT_EQ(SysStringLen(fromNull.p), 1u);
    // A null slot address is refused; a slot that holds null, as just above, gets a new string.
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(Bstr, WrapperOwnsOneString) {
    // Counts below are relative to this, so strings that were already alive do not matter.
    const int64_t start = QxBstrLiveCount();
    {
        qx::Bstr a(u"alpha");
        EXPECT_EQ(QxBstrLiveCount(), start + 1);

        qx::Bstr copy = a;
        EXPECT_NE(copy.get(), a.get());
        EXPECT_TRUE(copy == a);
        EXPECT_EQ(QxBstrLiveCount(), start + 2);

        qx::Bstr moved(std::move(copy));
        EXPECT_TRUE(copy.is_null());
        EXPECT_EQ(moved.view(), u"alpha");
        qx::Bstr assigned;
        // Moving hands over the block: the live strings are still the one in a and this one.
        assigned = std::move(moved);
        EXPECT_EQ(assigned.view(), u"alpha");
        assigned = a;  // copy-assign over a live string frees it
        EXPECT_EQ(QxBstrLiveCount(), start + 2);

        // An [out] argument: the old text goes, the callee's arrives.
        BSTR* slot = assigned.Out();
        // Out() has freed the old text already, which leaves a alone in the count, and the slot is
        // null for the callee to fill.
        EXPECT_EQ(*slot, nullptr);
        EXPECT_EQ(QxBstrLiveCount(), start + 1);
        *slot = SysAllocString(u"from callee");
        EXPECT_EQ(assigned.view(), u"from callee");

        // Detach gives up ownership without freeing, so the block must be attached or freed by
        // hand afterwards.
        BSTR detached = assigned.Detach();
        EXPECT_TRUE(assigned.is_null());
        EXPECT_EQ(std::u16string(detached), u"from callee");
        a.Attach(detached);  // frees "alpha"
        EXPECT_EQ(a.view(), u"from callee");
        EXPECT_EQ(QxBstrLiveCount(), start + 1);

        BSTR handedOut = a.Copy();
        // Adopt takes the pointer as it is, with no new allocation. The second live string comes
        // from Copy, whose result belongs to the caller.
        qx::Bstr adopted = qx::Bstr::Adopt(handedOut);
        EXPECT_EQ(adopted.get(), handedOut);
        EXPECT_EQ(QxBstrLiveCount(), start + 2);
        EXPECT_EQ(qx::Bstr().Copy(), nullptr);
    }
    EXPECT_EQ(QxBstrLiveCount(), start);
}

TEST(Bstr, FromAnsiUnderBothPages) {
    struct Case {
        UINT page;
        std::string ansi;
    } cases[] = {
        {CP_936, "\xD6\xD0\xCE\xC4|\x96|"},
        {CP_UTF8, "\xE4\xB8\xAD\xE6\x96\x87|\xE6\x9D\xB1"},
    };
    const int64_t start = QxBstrLiveCount();
    // Both rows hold the same text. Under 936 its last character ends in the byte "|", which must
    // not be taken for a separator.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        QxSetAnsiCodePage(c.page);
        qx::Bstr b = qx::Bstr::FromAnsi(c.ansi);
        EXPECT_EQ(b.view(), u"中文|東");
        EXPECT_EQ(b.ToAnsi(), c.ansi);
        EXPECT_EQ(b.ToUtf8(), "\xE4\xB8\xAD\xE6\x96\x87|\xE6\x9D\xB1");
        EXPECT_EQ(qx::Bstr::FromUtf8(b.ToUtf8()), b);
        qx::Bstr empty = qx::Bstr::FromAnsi("");
        EXPECT_FALSE(empty.is_null());
        EXPECT_TRUE(empty.empty());
    }
    // No fixture resets the page here, so the case does it itself; later tests would otherwise run
    // under UTF-8.
    QxSetAnsiCodePage(0);
    EXPECT_EQ(QxBstrLiveCount(), start);
}

}  // namespace

namespace {

// Takes the stored length, so NULs inside the text are kept.
std::u16string TextOf(BSTR s) {
    return std::u16string(s, SysStringLen(s));
}

// A string that gets a text its block holds keeps the block; one that outgrows it moves, with
// the text whole either way and a NUL after it.
TEST(Bstr, ReAllocKeepsTheBlockWhereTheTextFits) {
    Owned s{SysAllocString(u"hello world")};
    const BSTR block = s.p;
    ASSERT_TRUE(SysReAllocStringLen(&s.p, u"abc", 3));
    EXPECT_EQ(s.p, block);
    EXPECT_EQ(std::u16string(s.p, 4), std::u16string(u"abc\0", 4));
    EXPECT_EQ(PrefixOf(s.p), 6u);
    // The text is 3 units long by now, yet 11 units still go in without a move: what counts is the
    // room in the block, not the current length.
    ASSERT_TRUE(SysReAllocString(&s.p, u"hello again"));
    EXPECT_EQ(s.p, block);
    EXPECT_EQ(TextOf(s.p), u"hello again");

    const std::u16string longer(300, u'L');
    // The pointer is not compared here, because growing may move the block.
    ASSERT_TRUE(SysReAllocStringLen(&s.p, longer.data(), 300));
    EXPECT_EQ(TextOf(s.p), longer);
    EXPECT_EQ(s.p[300], u'\0');
    ASSERT_TRUE(SysReAllocStringLen(&s.p, s.p + 290, 10));  // from inside, into a far smaller text
    EXPECT_EQ(TextOf(s.p), std::u16string(10, u'L'));
    EXPECT_EQ(s.p[10], u'\0');
}

// Bytes widened one to one, for every length the copy treats in its own way.
TEST(Bstr, WidenedStringsAreTheirBytes) {
    const std::string bytes = "The quick brown fox jumps over \xE9 lazy dog";
    for (size_t n = 0; n <= bytes.size(); ++n) {
        SCOPED_TRACE(n);
        std::u16string expected;
        // The step through unsigned char matters where char is signed: 0xE9 would otherwise widen
        // to 0xFFE9.
        for (size_t i = 0; i < n; ++i)
            expected += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
        Owned fresh{QxSysAllocStringWiden(bytes.data(), static_cast<UINT>(n))};
        ASSERT_NE(fresh.p, nullptr);
        EXPECT_EQ(TextOf(fresh.p), expected);
        EXPECT_EQ(fresh.p[n], u'\0');
        // The last of these has 41 units, as many as the longest input, so the new text never
        // exceeds it; the empty one has to grow for any n above 0.
        for (const char16_t* before : {u"", u"x", u"a text longer than all of the others here"}) {
            Owned again{SysAllocString(before)};
            ASSERT_TRUE(QxSysReAllocStringWiden(&again.p, bytes.data(), static_cast<UINT>(n)));
            EXPECT_EQ(TextOf(again.p), expected);
            EXPECT_EQ(again.p[n], u'\0');
        }
    }
}

TEST(Bstr, CopyKeepsTheByteLength) {
    Owned odd{SysAllocStringByteLen("abc", 3)};
    for (const char16_t* before : {u"", u"a longer text"}) {
        Owned target{SysAllocString(before)};
        ASSERT_TRUE(QxSysReAllocStringCopy(&target.p, odd.p));
        EXPECT_EQ(SysStringByteLen(target.p), 3u);
        // Six bytes: the three of the text, then zeros through the end of the unit that follows
        // the odd byte.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.p), 6),
                  std::string("abc\0\0\0", 6));
    }
    Owned none{nullptr};
    ASSERT_TRUE(QxSysReAllocStringCopy(&none.p, odd.p));
    EXPECT_EQ(SysStringByteLen(none.p), 3u);
    ASSERT_TRUE(QxSysReAllocStringCopy(&none.p, none.p));  // onto itself
    EXPECT_EQ(SysStringByteLen(none.p), 3u);
    ASSERT_TRUE(QxSysReAllocStringCopy(&none.p, nullptr));
    EXPECT_EQ(none.p, nullptr);
    EXPECT_FALSE(QxSysReAllocStringCopy(nullptr, odd.p));
}

// On unless OANOCACHE is set (or AddressSanitizer watches): a freed block comes back for the
// next string of its size. Strings freed on other threads, and threads that end with blocks
// kept, leave the count of live strings exact.
TEST(Bstr, CacheFollowsItsSwitchAndKeepsTheCountExact) {
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines this macro, while Clang answers through __has_feature. That question needs its
    // own nested #if, since a preprocessor without it could not parse the call.
    const bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const bool sanitized = true;
#else
    const bool sanitized = false;
#endif
#else
    const bool sanitized = false;
#endif
    EXPECT_EQ(QxBstrCacheEnabled() != FALSE, !sanitized && std::getenv("OANOCACHE") == nullptr);
    const int64_t start = QxBstrLiveCount();
    if (QxBstrCacheEnabled()) {
        BSTR first = SysAllocString(u"first");
        SysFreeString(first);
        Owned second{SysAllocString(u"second")};
        // The texts have 5 and 6 units, so blocks are reused by size class, not by exact length. A
        // kept block no longer counts as a live string.
        EXPECT_EQ(second.p, first);
        EXPECT_EQ(QxBstrLiveCount(), start + 1);
    }
    // Filled by one thread and read by another without a lock; the join between them is what makes
    // that sound.
    std::vector<BSTR> handed;
    std::thread maker([&] {
        for (int i = 0; i < 200; ++i) {
            // Freed on the thread that made it, so with the cache on a block can stay there when
            // the thread ends. The strings handed over have lengths 0 to 199 and are freed on the
            // other thread.
            SysFreeString(SysAllocString(u"kept by this thread"));
            handed.push_back(SysAllocStringLen(nullptr, static_cast<UINT>(i)));
        }
    });
    maker.join();
    std::thread freer([&] {
        for (BSTR s : handed)
            SysFreeString(s);
    });
    freer.join();
    EXPECT_EQ(QxBstrLiveCount(), start);
}

}  // namespace
