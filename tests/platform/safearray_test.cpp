/*
 * Exercises safe arrays directly, through create, bounds, data access and destroy, and indirectly,
 * as the byte array a VARIANT holds. On the direct path SafeArrayDestroy releases the array, and
 * it succeeds only once SafeArrayUnaccessData has undone SafeArrayAccessData. On the VARIANT path
 * the VARIANT owns the array, so VariantClear releases it and SafeArrayDestroy isn't called.
 */
#include "platform/variant/safearray.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SafeArray, VectorHasItsBoundsAndZeroedElements) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(a), 1u);
    LONG lo = -1, hi = -1;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
    EXPECT_EQ(lo, 0);
    // Upper bounds are inclusive: 5 elements from 0 end at 0 + 5 - 1 = 4.
    EXPECT_EQ(hi, 4);
    // Dimensions count from 1, so 2 is one past this array's single dimension.
    EXPECT_EQ(SafeArrayGetUBound(a, 2, &hi), DISP_E_BADINDEX);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    EXPECT_EQ(std::memcmp(data, "\0\0\0\0\0", 5), 0);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);  // while the data is accessed
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);

    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr);  // not plain data: not served
    SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &hi), S_OK);
    // With no elements the same sum gives 0 + 0 - 1 = -1, an upper bound below the lower one.
    EXPECT_EQ(hi, -1);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

TEST(SafeArray, MultiDimensionalBoundsKeepTheCallersOrder) {
    // Each pair is an element count, then a lower bound: {3, 1} spans 1 to 3 and {4, -2} spans -2
    // to 1.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {4, -2}};
    SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(a, nullptr);
    LONG lo = 0, hi = 0;
    SafeArrayGetLBound(a, 1, &lo);
    SafeArrayGetUBound(a, 1, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    SafeArrayGetLBound(a, 2, &lo);
    SafeArrayGetUBound(a, 2, &hi);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 1);
    SafeArrayDestroy(a);
}

// A byte array in a VARIANT is copied deep and freed by VariantClear.
TEST(SafeArray, ByteArrayVariantsCopyDeepAndClear) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    std::memcpy(v.parray->pvData, "abc", 3);

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    ASSERT_EQ(copy.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(copy.parray, v.parray);
    EXPECT_NE(copy.parray->pvData, v.parray->pvData);
    EXPECT_EQ(std::memcmp(copy.parray->pvData, "abc", 3), 0);
    // The source is cleared first, so the copy's bytes can survive only in storage of its own.
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(std::memcmp(copy.parray->pvData, "abc", 3), 0);
    EXPECT_EQ(VariantClear(&copy), S_OK);

    // Other arrays stay outside what a VARIANT holds here.
    VARIANT other;
    VariantInit(&other);
    other.vt = VT_ARRAY | VT_I4;
    EXPECT_EQ(VariantCopy(&copy, &other), DISP_E_BADVARTYPE);
}

}  // namespace
