/*
 * Checks the error object of the Oracle layer from its three sources: a library code with a fixed
 * text, the thread's last Windows error, and an OCI result read through a handle. The
 * constructor's arguments choose the source, and the getters then report the kind, the codes and a
 * description built from it. A printf-style suffix, where given, follows the base text after ": ".
 * Library and Windows errors need no client library, so those tests run without the fixture; the
 * OCI test uses it to provoke a real failure.
 */
#include "oraclient/error.h"

#include <gtest/gtest.h>

#include <string>

#include "oraclient/statement.h"
#include "platform/win32/errors.h"
#include "tests/oraclient/oci_fixture.h"

namespace {

using ocitest::ErrorOf;
using ocitest::OciTest;
using oraclient::error;

TEST(OracleError, LibraryCodesCarryTheirTexts) {
    struct Case {
        int code;
        std::u16string text;
    };
    const Case cases[] = {
        {1000, u"(EC_ENV_CREATE_FAILED) Environment handle creation failed\n可能是没有找到监听器"},
        {1001, u"(EC_TIMEOUT) Statement took too long to complete and has been aborted"},
        {1002, u"(EC_NO_MEMORY) Memory allocation request has failed"},
        {1003, u"(EC_BAD_PARAM_TYPE) Parameter type is incorrect"},
        {1004, u"(EC_POOL_NOT_SETUP) Connection pool has not been setup yet"},
        {1005, u"(EC_BAD_INPUT_TYPE) Input data doesn't have expected type"},
        {1006, u"(EC_BAD_OUTPUT_TYPE) Cannot convert to requested type"},
        {1007, u"(EC_BAD_TRANSFORM) Requested transformation is not possible"},
        {1008, u"(EC_BAD_PARAM_PREFIX) Parameter prefix is not known"},
        {1009,
         u"(EC_UNSUP_ORA_TYPE) Unsupported Oracle type - cannot be converted to numeric, "
         u"date or text"},
        {1010, u"(EC_PARAMETER_NOT_FOUND) Name not found in statement's parameters"},
        {1011, u"(EC_COLUMN_NOT_FOUND) Result set doesn't contain column with such name"},
        {1012, u"(EC_INTERNAL) Internal library error. Please, report to developers"},
        {2000, u"unknown"},
    };
    for (UINT codePage : {CP_936, CP_UTF8}) {
        QxSetAnsiCodePage(codePage);
        for (const Case& c : cases) {
            // Built and read under the page just set, so both sides of the text comparison go
            // through the same conversion. Code 1000 is the entry whose text changes its bytes
            // between the two pages; the others are plain ASCII.
            const error e(c.code, "here.cpp", 12);
            EXPECT_EQ(qx::WideToAnsi(c.text), e.get_description()) << c.code;
            EXPECT_EQ(oraclient::EK_LIBRARY, e.get_kind());
            EXPECT_EQ(c.code, e.get_code());
            EXPECT_EQ(0, e.get_ora_code());
            EXPECT_EQ(0, e.get_windows_error());
            EXPECT_EQ("here.cpp", e.get_source_file());
            EXPECT_EQ(12, e.get_line());
        }
    }
    // The code page outlives the test, and a plain TEST has no fixture TearDown to put it back.
    QxSetAnsiCodePage(0);
}

TEST(OracleError, SuffixIsFormattedAndCutTo1023Characters) {
    const error named(oraclient::EC_COLUMN_NOT_FOUND, "f", 1, "%s", "PRICE");
    EXPECT_EQ(oraclient::library_text(1011) + ": PRICE", named.get_description());
    // An index of 0 is still written out as ": 0", not taken for a missing suffix.
    const error indexed(oraclient::EC_COLUMN_NOT_FOUND, "f", 1, "%d", 0);
    EXPECT_EQ(oraclient::library_text(1011) + ": 0", indexed.get_description());
    EXPECT_EQ(indexed.get_description() + "\n", indexed.details());
    const std::string longName(3000, 'n');
    // The limit applies to the formatted suffix alone: 3000 characters shrink to 1023, and the
    // library text with its ": " comes on top.
    const error cut(oraclient::EC_COLUMN_NOT_FOUND, "f", 1, "%s", longName.c_str());
    EXPECT_EQ(oraclient::library_text(1011) + ": " + std::string(1023, 'n'), cut.get_description());
}

TEST(OracleError, WindowsErrorTakesTheSystemText) {
    // Has to stand directly before the constructor, which picks up the thread's last error; a
    // Windows call in between could replace it.
    SetLastError(ERROR_ACCESS_DENIED);
    const error denied("f", 3);
    EXPECT_EQ(oraclient::EK_WINDOWS, denied.get_kind());
    EXPECT_EQ(0, denied.get_code());
    EXPECT_EQ(ERROR_ACCESS_DENIED, denied.get_windows_error());
    EXPECT_EQ("Access is denied.\r\n", denied.get_description());
    SetLastError(54321);  // no text
    // With no system text the base is empty, so the description starts at the separator.
    EXPECT_EQ(": step", error("f", 4, "%s", "step").get_description());
}

// Results without a record are their names alone; those with one read it, and a handle with
// no record leaves just the blank.
TEST_F(OciTest, OciResultsAreNamedAndRecordsRead) {
    struct Case {
        sword result;
        const char* name;
    };
    const Case cases[] = {
        {0, "(OCI_SUCCESS)"},
        {-2, "(OCI_INVALID_HANDLE)"},
        {99, "(OCI_NEED_DATA)"},
        {-24200, "(OCI_CONTINUE)"},
        {7, "unknown"},
        {1, "(OCI_SUCCESS_WITH_INFO) "},
        {-1, "(OCI_ERROR) "},
        {100, "(OCI_NO_DATA) "},
        {-3123, "(OCI_STILL_EXECUTING) "},
    };
    for (const Case& c : cases) {
        // The cast picks the overload for an error handle; further down the connection's
        // environment handle goes in the same place.
        const error e(c.result, static_cast<OCIError*>(nullptr), "f", 1);
        EXPECT_EQ(c.name, e.get_description()) << c.result;
        EXPECT_EQ(oraclient::EK_OCI, e.get_kind());
        EXPECT_EQ(c.result, e.get_code());
        EXPECT_EQ(0, e.get_ora_code());
    }

    MakeService("ORCL");
    UseStandin();
    auto conn = LogOn();
    const error missing = ErrorOf([&] { conn->execute("select * from no_such_table"); });
    // The record's own line break stays in the description.
    EXPECT_EQ("(OCI_ERROR) ORA-00942: table or view does not exist\n", missing.get_description());
    // The ORA number comes out of the record, 942 from "ORA-00942", while get_code keeps the OCI
    // result, -1.
    EXPECT_EQ(942, missing.get_ora_code());
    EXPECT_EQ(-1, missing.get_code());
    // Through the environment handle when there is no error handle yet; the record then is
    // the environment's, here none.
    const error viaEnvironment(OCI_ERROR, conn->get_environment(), "f", 1, "%s", "step");
    // The blank belongs to the result's name and the colon to the suffix; the empty record between
    // them adds nothing.
    EXPECT_EQ("(OCI_ERROR) : step", viaEnvironment.get_description());
}

}  // namespace
