// The constant table of encoding names that the codec looks a declared encoding up in.
#pragma once

#include <cstdint>

inline constexpr int32_t kXmlCharsetBucketCount = 150;
extern const char* const kXmlCharsetBuckets[kXmlCharsetBucketCount];
