/*
 * Checks FormatMessageA with a buffer it allocates itself and with one the caller supplies.
 * SystemText covers the first way and turns a failure into text, so that one table can list
 * messages and error codes side by side. The second test probes the caller's buffer to the byte,
 * then the width mask and a source that is refused.
 */
#include "platform/win32/format_message.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/errors.h"
#include "platform/win32/local_memory.h"

namespace {

// With the allocate flag the buffer argument is really the address of a pointer, hence the cast,
// and the text must go back through LocalFree once it is copied. A length of 0 means failure.
std::string SystemText(DWORD code, DWORD language = 0) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0) return "error " + std::to_string(GetLastError());
    std::string copy(text, length);
    LocalFree(text);
    return copy;
}

TEST(FormatMessage, SystemTextsEndInCrLfAndUnknownCodesHaveNone) {
    struct Case {
        DWORD code;
        DWORD language;
        std::string text;
    };
    // The last two rows fail for different reasons: a code without a text, and a known code in a
    // language without texts.
    const Case cases[] = {
        {ERROR_SUCCESS, 0, "The operation completed successfully.\r\n"},
        {ERROR_ACCESS_DENIED, 0, "Access is denied.\r\n"},
        {ERROR_MORE_DATA, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), "More data is available.\r\n"},
        {ERROR_NO_MORE_ITEMS, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
         "No more data is available.\r\n"},
        {ERROR_KEY_DELETED, 0,
         "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
        {ERROR_MOD_NOT_FOUND, 0, "The specified module could not be found.\r\n"},
        {12345, 0, "error " + std::to_string(ERROR_MR_MID_NOT_FOUND)},
        {ERROR_ACCESS_DENIED, 0x0804, "error " + std::to_string(ERROR_RESOURCE_LANG_NOT_FOUND)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, SystemText(c.code, c.language)) << c.code;
}

TEST(FormatMessage, CallersBufferMustHoldTheTextAndItsTerminator) {
    const std::string expected = "Access is denied.\r\n";
    char buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), 'Z');
    // The text is 19 characters with its line break, so 20 is the smallest size that works. The
    // length returned is 19, without the terminator, and a size of 19 fails.
    const DWORD exact = static_cast<DWORD>(expected.size() + 1);
    EXPECT_EQ(expected.size(), FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                              ERROR_ACCESS_DENIED, 0, buffer, exact, nullptr));
    EXPECT_STREQ(expected.c_str(), buffer);
    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0,
                                 buffer, exact - 1, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());

    // The width mask drops the final line break.
    EXPECT_EQ(expected.size() - 2,
              FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                             ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer, nullptr));
    EXPECT_STREQ("Access is denied.", buffer);

    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "text", 0, 0, buffer, sizeof buffer,
                                 nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
