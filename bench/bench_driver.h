// The process model of the read benchmarks. The parent prepares the data once (a table, a
// server), then runs each way of reading in a process of its own, so that each reports its own
// peak memory, and compares the two: the median of several paired wall-time runs, or, with
// --qx_callgrind, one run of each under callgrind for instructions per row. Both ways compute
// a checksum over the values, and the benchmark fails when they differ.
//
// Options (the rest goes to Google Benchmark in the children):
//   --qx_pairs=N          paired wall-time runs (default 3)
//   --qx_callgrind        instructions per row under callgrind instead of wall time
//   --qx_profile_dir=DIR  keep the callgrind profiles there
//                         (callgrind.<program>.<variant>.out)
// Rows: $QX_BENCH_ROWS, else the suite's default.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qxbench {

// What a child is given: the folder the parent prepared, and the rows of the table in it.
struct BenchContext {
    std::string folder;
    int64_t rows = 0;
};

// One way of reading: its setup in the child (loading libraries, connecting: not measured),
// then one whole read that returns the checksum of the values.
struct ReadVariant {
    std::string name;   // the Google Benchmark name: "Raw..." or "Component"
    std::string label;  // as the report names it
    std::function<void(const BenchContext&)> setUp;
    std::function<uint64_t(const BenchContext&)> read;
};

struct BenchSuite {
    int64_t defaultRows = 0;
    // In the parent, once: fills the folder (and starts what the children connect to).
    std::function<void(const BenchContext&)> prepare;
    // In the parent, at the end: stops what prepare started.
    std::function<void(const BenchContext&)> cleanUp;
    ReadVariant raw;
    ReadVariant component;
};

int BenchMain(int argc, char** argv, const BenchSuite& suite);

}  // namespace qxbench
