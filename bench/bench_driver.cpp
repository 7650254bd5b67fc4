// The parent and child processes of the read benchmarks (see bench_driver.h).
#include "bench/bench_driver.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace qxbench {

namespace {

// The parent sets both variables before it starts a child, and RunChild gives up without them. The
// rows variable is also read by the parent, as the caller's choice of table size.
constexpr char kFolderVariable[] = "QX_BENCH_FOLDER";
constexpr char kRowsVariable[] = "QX_BENCH_ROWS";

// Parsed alike in parent and child, since both are the same program; child and once arrive through
// the command lines that ChildCommand and CountVariant build.
struct Options {
    int pairs = 3;
    bool callgrind = false;
    std::string profileDir;
    std::string child;  // the variant a child runs
    bool once = false;  // a child's single read, for callgrind
    // Arguments not known here, in their order; a child hands them to Google Benchmark.
    std::vector<std::string> passOn;
};

// The name includes its "=", so "--qx_pairs=5" gives "5". On a mismatch the value is left alone,
// which lets ParseOptions try one name after another.
bool TakeValue(std::string_view arg, std::string_view name, std::string* value) {
    if (arg.substr(0, name.size()) != name) return false;
    *value = std::string(arg.substr(name.size()));
    return true;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string value;
        // At least one pair: "--qx_pairs=0" or a text that is no number becomes 1, so the medians
        // have a value to work on.
        if (TakeValue(arg, "--qx_pairs=", &value))
            o.pairs = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--qx_callgrind")
            o.callgrind = true;
        else if (TakeValue(arg, "--qx_profile_dir=", &value))
            o.profileDir = value;
        else if (TakeValue(arg, "--qx_child=", &value))
            o.child = value;
        else if (arg == "--qx_once")
            o.once = true;
        else
            o.passOn.emplace_back(arg);
    }
    return o;
}

// What a child leaves for its parent, one line: seconds per read, checksum, peak KiB.
struct ChildResult {
    double seconds = 0;
    uint64_t checksum = 0;
    long long peakKiB = 0;
};

// Parent and child both build the path here, so they agree on it; the variant's name keeps the two
// results apart.
std::string ResultPath(const std::string& folder, const std::string& variant) {
    return folder + "/" + variant + ".result";
}

// Linux gives ru_maxrss in KiB. It is the high-water mark of the whole process, so a variant's
// set-up counts as well as its reads.
long long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void WriteResult(const BenchContext& context, const std::string& variant,
                 const ChildResult& result) {
    std::FILE* out = std::fopen(ResultPath(context.folder, variant).c_str(), "w");
    if (out == nullptr) std::abort();
    // ReadResult takes the three fields in this same order.
    std::fprintf(out, "%.9f %" PRIu64 " %lld\n", result.seconds, result.checksum, result.peakKiB);
    std::fclose(out);
}

// False when the file is absent or any of the three fields does not parse.
bool ReadResult(const std::string& path, ChildResult* result) {
    std::ifstream in(path);
    return static_cast<bool>(in >> result->seconds >> result->checksum >> result->peakKiB);
}

// Keeps the time per read of the one benchmark that ran.
class ResultReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        // Only plain iteration runs count, not the aggregates that repetitions add. The
        // accumulated time covers all iterations: 1.2 s over 4 gives 0.3 s per read. With several
        // runs the last one's time stays, while a failure in any of them sticks.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
                failed = failed || run.error_occurred;
            }
    }
    double seconds = 0;
    bool failed = false;
};

const ReadVariant& VariantNamed(const BenchSuite& suite, const std::string& name) {
    if (name == suite.raw.name) return suite.raw;
    if (name == suite.component.name) return suite.component;
    std::fprintf(stderr, "no variant %s\n", name.c_str());
    std::exit(2);
}

// Runs one variant and leaves its result file. Exit status 2 means a missing variable or an
// unknown variant, 1 a benchmark that failed or never ran; the parent takes anything but 0 as a
// failed run. The set-up comes before either kind of read, so it is in neither measurement.
int RunChild(const Options& options, const BenchSuite& suite, char* program) {
    BenchContext context;
    const char* folder = std::getenv(kFolderVariable);
    const char* rows = std::getenv(kRowsVariable);
    if (folder == nullptr || rows == nullptr) return 2;
    context.folder = folder;
    context.rows = std::atoll(rows);
    const ReadVariant& variant = VariantNamed(suite, options.child);
    variant.setUp(context);

    ChildResult result;
    if (options.once) {
        // Only the read itself is counted: callgrind runs with collection off until here.
        CALLGRIND_TOGGLE_COLLECT;
        result.checksum = variant.read(context);
        CALLGRIND_TOGGLE_COLLECT;
    } else {
        bool agreed = true;
        // Still true after the run when no read took place, for instance because a passed-on
        // filter matched nothing; that is then reported as a failure.
        bool first = true;
        // The library may call this body several times with different iteration counts. The flags
        // and the checksum live outside it, so reads are compared across those calls too.
        benchmark::RegisterBenchmark(variant.name.c_str(), [&](benchmark::State& state) {
            for (auto _ : state) {
                const uint64_t sum = variant.read(context);
                if (!first && sum != result.checksum) agreed = false;
                result.checksum = sum;
                first = false;
            }
            if (!agreed) state.SkipWithError("the checksum changed between reads");
            state.SetItemsProcessed(state.iterations() * context.rows);
        })->Unit(benchmark::kMillisecond);
        std::vector<char*> args{program};
        // A copy, because Initialize needs writable char pointers; it has to outlive args, which
        // points into its strings.
        std::vector<std::string> own = options.passOn;
        for (std::string& arg : own)
            args.push_back(arg.data());
        int count = static_cast<int>(args.size());
        benchmark::Initialize(&count, args.data());
        ResultReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        if (reporter.failed || first) return 1;
        result.seconds = reporter.seconds;
    }
    result.peakKiB = PeakKiB();
    WriteResult(context, variant.name, result);
    return 0;
}

// Runs argv as a child process and waits for it; true when it exited with 0.
bool RunProcess(const std::vector<std::string>& command) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The pointers borrow from command, which outlives the exec. execvp wants a null pointer
        // at the end and does not write to the strings, hence the const_cast.
        std::vector<char*> args;
        for (const std::string& arg : command)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror(args[0]);
        // Reached only when the exec failed. _exit skips the exit handlers and stdio flushing that
        // belong to the parent's copied state.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A child ended by a signal, such as from std::abort, has no exit status and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The link names the running binary whatever the working directory or argv[0]; the path is empty
// when it cannot be read.
std::string SelfPath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

std::string ProgramName() {
    return std::filesystem::path(SelfPath()).filename().string();
}

std::vector<std::string> ChildCommand(const Options& options, const std::string& variant) {
    std::vector<std::string> command{SelfPath(), "--qx_child=" + variant};
    command.insert(command.end(), options.passOn.begin(), options.passOn.end());
    return command;
}

bool RunVariant(const Options& options, const BenchContext& context, const ReadVariant& variant,
                ChildResult* result) {
    // Removes the previous pair's result, so that a child that dies before writing cannot pass off
    // old numbers as its own.
    std::filesystem::remove(ResultPath(context.folder, variant.name));
    if (!RunProcess(ChildCommand(options, variant.name)) ||
        !ReadResult(ResultPath(context.folder, variant.name), result)) {
        std::fprintf(stderr, "%s: the run failed\n", variant.label.c_str());
        return false;
    }
    return true;
}

// Needs at least one value. It sorts its own copy: 3, 1, 2 gives 2, and 1, 2, 3, 4 gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MiB(long long kib) {
    return static_cast<double>(kib) / 1024.0;
}

// Runs the variants in turn, raw then component, so that each ratio compares two runs close in
// time. The reported figure is the median of those ratios, not the ratio of the two medians.
int CompareWallTimes(const Options& options, const BenchSuite& suite, const BenchContext& context) {
    std::vector<double> rawSeconds, componentSeconds, ratios;
    ChildResult raw, component;
    for (int pair = 0; pair < options.pairs; ++pair) {
        if (!RunVariant(options, context, suite.raw, &raw) ||
            !RunVariant(options, context, suite.component, &component))
            return 1;
        // Different checksums mean the two did not read the same data, so their times are not
        // comparable and the run ends with 1.
        if (raw.checksum != component.checksum) {
            std::printf("FAILED: checksums differ: %s %016" PRIx64 ", %s %016" PRIx64 "\n",
                        suite.raw.label.c_str(), raw.checksum, suite.component.label.c_str(),
                        component.checksum);
            return 1;
        }
        rawSeconds.push_back(raw.seconds);
        componentSeconds.push_back(component.seconds);
        ratios.push_back(component.seconds / raw.seconds);
    }
    const double rows = static_cast<double>(context.rows);
    // At 2,000,000 rows a median of 0.5 s prints as 500.0 ms/read and 250.0 ns/row. The times are
    // medians, but the peaks are those of the last pair.
    for (const auto& [label, seconds, peak] :
         {std::tuple{suite.raw.label, Median(rawSeconds), raw.peakKiB},
          std::tuple{suite.component.label, Median(componentSeconds), component.peakKiB}})
        std::printf("%-14s %10.1f ms/read %9.1f ns/row   peak %7.1f MiB\n", label.c_str(),
                    seconds * 1e3, seconds * 1e9 / rows, MiB(peak));
    std::printf(
        "rows %lld: component / %s = %.2f (median of %d paired runs); peak memory %.0f MiB (%s "
        "%.0f MiB); checksums equal\n",
        static_cast<long long>(context.rows), suite.raw.label.c_str(), Median(ratios),
        options.pairs, MiB(component.peakKiB), suite.raw.label.c_str(), MiB(raw.peakKiB));
    return 0;
}

// The instructions of a callgrind profile: its "totals:" (or "summary:") line.
bool ProfileInstructions(const std::string& path, uint64_t* instructions) {
    std::ifstream in(path);
    std::string line;
    // The first line that starts with either key decides. strtoull skips the blanks after the
    // colon and stops at the next non-digit, so "totals: 1200" gives 1200.
    while (std::getline(in, line))
        for (const char* key : {"totals:", "summary:"})
            if (line.rfind(key, 0) == 0) {
                *instructions = std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
                return true;
            }
    return false;
}

bool CountVariant(const Options& options, const BenchContext& context, const ReadVariant& variant,
                  const std::string& profileDir, uint64_t* instructions, uint64_t* checksum) {
    // The program's name in the file name keeps several benchmarks apart when they share one
    // profile folder.
    const std::string profile =
        profileDir + "/callgrind." + ProgramName() + "." + variant.name + ".out";
    std::filesystem::remove(ResultPath(context.folder, variant.name));
    // Collection starts switched off and is toggled on by RunChild around its read, so loading and
    // set-up are not counted.
    std::vector<std::string> command{"valgrind", "--tool=callgrind", "--quiet",
                                     "--collect-atstart=no", "--callgrind-out-file=" + profile};
    const std::vector<std::string> child = ChildCommand(options, variant.name);
    command.insert(command.end(), child.begin(), child.end());
    // Selects the branch of RunChild that holds the toggles and reads once, without Google
    // Benchmark.
    command.emplace_back("--qx_once");
    ChildResult result;
    if (!RunProcess(command) || !ReadResult(ResultPath(context.folder, variant.name), &result) ||
        !ProfileInstructions(profile, instructions)) {
        std::fprintf(stderr, "%s: the callgrind run failed\n", variant.label.c_str());
        return false;
    }
    *checksum = result.checksum;
    return true;
}

int CompareInstructions(const Options& options, const BenchSuite& suite,
                        const BenchContext& context) {
    // Without a folder of the caller's, the profiles go to the run's own folder and vanish with
    // it; that is why their paths are printed only when one was given.
    const std::string profileDir = options.profileDir.empty() ? context.folder : options.profileDir;
    std::filesystem::create_directories(profileDir);
    uint64_t raw = 0, component = 0, rawSum = 0, componentSum = 0;
    if (!CountVariant(options, context, suite.raw, profileDir, &raw, &rawSum) ||
        !CountVariant(options, context, suite.component, profileDir, &component, &componentSum))
        return 1;
    if (rawSum != componentSum) {
        std::printf("FAILED: checksums differ: %s %016" PRIx64 ", %s %016" PRIx64 "\n",
                    suite.raw.label.c_str(), rawSum, suite.component.label.c_str(), componentSum);
        return 1;
    }
    // At least 1, so that an empty table does not divide by zero.
    const double rows = static_cast<double>(std::max<int64_t>(context.rows, 1));
    if (!options.profileDir.empty())
        std::printf("profiles: %s/callgrind.%s.{%s,%s}.out\n", profileDir.c_str(),
                    ProgramName().c_str(), suite.raw.name.c_str(), suite.component.name.c_str());
    std::printf(
        "rows %lld: component / %s = %.2f in instructions (%.0f / %.0f per row); checksums "
        "equal\n",
        static_cast<long long>(context.rows), suite.raw.label.c_str(),
        static_cast<double>(component) / static_cast<double>(raw), component / rows, raw / rows);
    return 0;
}

// Makes a folder for the run, prepares the data once, then lets the children of both variants read
// that same data. The comparison's status becomes the program's.
int RunParent(const Options& options, const BenchSuite& suite) {
    BenchContext context;
    char pattern[] = "/tmp/qxbench-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    if (mkdtemp(pattern) == nullptr) return 2;
    context.folder = pattern;
    const char* rows = std::getenv(kRowsVariable);
    context.rows = rows ? std::atoll(rows) : suite.defaultRows;
    // A runtime folder of the run's own: no other process's "SqliteMutex" can stall it.
    const std::string runtime = context.folder + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Set before prepare and before the first fork, since children inherit the environment. The
    // row count is written back even when it came from the default.
    setenv(kFolderVariable, context.folder.c_str(), 1);
    setenv(kRowsVariable, std::to_string(context.rows).c_str(), 1);

    suite.prepare(context);
    const int status = options.callgrind ? CompareInstructions(options, suite, context)
                                         : CompareWallTimes(options, suite, context);
    if (suite.cleanUp) suite.cleanUp(context);
    std::error_code ignored;
    // The error_code form does not throw on a failed removal, and the status of the comparison
    // stands.
    std::filesystem::remove_all(context.folder, ignored);
    return status;
}

}  // namespace

int BenchMain(int argc, char** argv, const BenchSuite& suite) {
    const Options options = ParseOptions(argc, argv);
    // Only a child's command line names a variant, so a child never goes on to start children of
    // its own.
    if (!options.child.empty()) return RunChild(options, suite, argv[0]);
    return RunParent(options, suite);
}

}  // namespace qxbench
