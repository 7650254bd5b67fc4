// The constant table of named character references that unescaping looks names up in.
#pragma once

#include <cstdint>

inline constexpr int32_t kXmlEntityBucketCount = 130;
extern const char* const kXmlEntityBuckets[kXmlEntityBucketCount];
