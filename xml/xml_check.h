// The structural invariants of a document's element index, checked as a whole: for debug
// assertions after a parse, for tests and for the fuzzer.
#pragma once

#include <string>

class XmlDoc;

// Empty when every invariant holds, else what the first broken one is: records in range,
// every offset inside the text, the start and end tags where the records say, the children rings
// and parents consistent, FirstSibling on first children only, every record in use reachable from
// record 0 exactly once, the free list made of deleted records.
std::string XmlCheckIndex(const XmlDoc& doc);
