// The stand-in's NUMBER functions against the documented external form, which the layer's
// reads and the next users of these entry points rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/oraclient/oci_fixture.h"

namespace {

using ocitest::OciTest;

// Calls the number functions directly through the loaded function table. A session is opened all
// the same, because the calls need its error handle.
class StandinNumberTest : public OciTest {
  protected:
    void SetUp() override {
        OciTest::SetUp();
        MakeService("ORCL");
        UseStandin();
        conn_ = LogOn();
        oci_ = LoadedOci();
    }

    // The session ends before the fixture lets the library go.
    void TearDown() override {
        conn_.reset();
        OciTest::TearDown();
    }

    // The first byte holds the number of bytes that follow, so the result is that byte and as many
    // after it: {1, 0x80} for zero. Bytes beyond the length are left out of the comparison.
    std::vector<int> Bytes(const OCINumber& number) {
        return std::vector<int>(number.OCINumberPart,
                                number.OCINumberPart + 1 + number.OCINumberPart[0]);
    }

    std::unique_ptr<oraclient::connection> conn_;
    const OciFunctionTable* oci_ = nullptr;
};

TEST_F(StandinNumberTest, ValuesHaveTheirDocumentedBytes) {
    struct Case {
        double value;
        std::vector<int> bytes;
    };
    // After the length come an exponent byte and base-100 digits. Positive digits are stored plus
    // 1: 12.5 is 0xC1, 12 + 1, 50 + 1. Negative ones are taken from 101 and closed by 102, with
    // the exponent's bits inverted: -12.5 is 0x3E, 101 - 12, 101 - 50, 102. Trailing zero pairs
    // are dropped, so 100 has a single digit, 1.
    const Case cases[] = {
        {0, {1, 0x80}},
        {1, {2, 0xC1, 2}},
        {100, {2, 0xC2, 2}},
        {12.5, {3, 0xC1, 13, 51}},
        {0.5, {2, 0xC0, 51}},
        {-1, {3, 0x3E, 100, 102}},
        {-12.5, {4, 0x3E, 89, 51, 102}},
        {123456, {4, 0xC3, 13, 35, 57}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        OCINumber number{};
        ASSERT_EQ(OCI_SUCCESS,
                  oci_->OCINumberFromReal(conn_->get_error(), &c.value, sizeof c.value, &number));
        EXPECT_EQ(c.bytes, Bytes(number));
        // None of the cases is -7, so a call that reports success without writing its result is
        // caught.
        double back = -7;
        ASSERT_EQ(OCI_SUCCESS,
                  oci_->OCINumberToReal(conn_->get_error(), &number, sizeof back, &back));
        EXPECT_EQ(c.value, back);
    }
    OCINumber zero{};
    oci_->OCINumberSetZero(conn_->get_error(), &zero);
    EXPECT_EQ((std::vector<int>{1, 0x80}), Bytes(zero));
}

TEST_F(StandinNumberTest, IntegersConvertWithinTheirWidth) {
    // One past 2^53 in size, so a conversion that went through a double would come back changed.
    const int64_t big = -9007199254740993;  // not a double
    OCINumber number{};
    ASSERT_EQ(OCI_SUCCESS, oci_->OCINumberFromInt(conn_->get_error(), &big, sizeof big,
                                                  OCI_NUMBER_SIGNED, &number));
    int64_t back = 0;
    ASSERT_EQ(OCI_SUCCESS, oci_->OCINumberToInt(conn_->get_error(), &number, sizeof back,
                                                OCI_NUMBER_SIGNED, &back));
    EXPECT_EQ(big, back);
    // The same number does not fit four bytes and must be refused, not cut down.
    int32_t narrow = 0;
    EXPECT_EQ(OCI_ERROR, oci_->OCINumberToInt(conn_->get_error(), &number, sizeof narrow,
                                              OCI_NUMBER_SIGNED, &narrow));
    // Built from the session's error handle, which the failed conversion has just filled.
    const oraclient::error overflow(OCI_ERROR, conn_->get_error(), "f", 1);
    EXPECT_EQ("(OCI_ERROR) ORA-22053: overflow error\n", overflow.get_description());

    const double fraction = -7.9;
    ASSERT_EQ(OCI_SUCCESS,
              oci_->OCINumberFromReal(conn_->get_error(), &fraction, sizeof fraction, &number));
    ASSERT_EQ(OCI_SUCCESS, oci_->OCINumberToInt(conn_->get_error(), &number, sizeof narrow,
                                                OCI_NUMBER_SIGNED, &narrow));
    EXPECT_EQ(-7, narrow);  // truncated toward zero
    OCIDate now{};
    EXPECT_EQ(OCI_SUCCESS, oci_->OCIDateSysDate(conn_->get_error(), &now));
    EXPECT_GE(now.OCIDateYYYY, 2024);
}

}  // namespace
