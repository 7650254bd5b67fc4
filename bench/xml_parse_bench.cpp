// Parsing the same bytes with XmlDoc and with pugixml: a large generated document once per
// run ($QX_BENCH_XML_MB megabytes, default 50) and a 10 KB one many times. Reports MB/s and
// the time of XmlDoc over that of pugixml (default flags, and parse_minimal, which like
// XmlDoc decodes no references). The large document is also loaded from and saved to a UTF-8
// file by both (XmlDoc converting to and from the ANSI code page when that is not UTF-8).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "xml/xml_doc.h"

namespace {

// Records of a catalogue: attributes in both quotes, text with references, comments,
// CDATA, empty elements and line breaks, ending when the text reaches bytes.
std::string Catalogue(size_t bytes) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<catalog>\r\n";
    text.reserve(bytes + 512);
    for (long id = 1; text.size() < bytes; ++id) {
        const std::string n = std::to_string(id);
        text += "  <item id=\"" + n + "\" kind='book'>\r\n    <title>Title " + n +
                " &amp; more</title>\r\n    <price currency=\"CNY\">" + n +
                ".50</price>\r\n    <!-- checked -->\r\n    <tags><tag>a</tag><tag>b" + n +
                "</tag></tags>\r\n    <note><![CDATA[x < y]]></note><empty/>\r\n  </item>\r\n";
    }
    return text + "</catalog>\r\n";
}

const std::string& Large() {
    static const std::string text = [] {
        const char* mb = std::getenv("QX_BENCH_XML_MB");
        return Catalogue(static_cast<size_t>((mb != nullptr ? std::atof(mb) : 50.0) * 1024 * 1024));
    }();
    return text;
}

const std::string& Small() {
    static const std::string text = Catalogue(10 * 1024);
    return text;
}

void ParseXmlDoc(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        XmlDoc doc;
        if (!doc.ParseText(text)) std::abort();
        benchmark::DoNotOptimize(doc.Used());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void ParsePugixml(benchmark::State& state, const std::string& text, unsigned options) {
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8)) std::abort();
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// A private folder for the benchmark's files, removed at exit.
struct BenchFolder {
    BenchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/xml_parse_bench.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~BenchFolder() {
        for (const char* name : {"/in.xml", "/out.xml"})
            std::remove((path + name).c_str());
        rmdir(path.c_str());
    }
    std::string operator/(const char* name) const { return path + "/" + name; }
    std::string path;
};

const BenchFolder& Folder() {
    static const BenchFolder folder;
    return folder;
}

// The large document as a UTF-8 file, written once.
const std::string& LargeFile() {
    static const std::string path = [] {
        const std::string file = Folder() / "in.xml";
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr ||
            std::fwrite(Large().data(), 1, Large().size(), out) != Large().size() ||
            std::fclose(out) != 0)
            std::abort();
        return file;
    }();
    return path;
}

void FileBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Large().size()));
}

void XmlDocLoadFile(benchmark::State& state) {
    for (auto _ : state) {
        XmlDoc doc;
        if (!doc.LoadFile(LargeFile().c_str())) std::abort();
        benchmark::DoNotOptimize(doc.Used());
    }
    FileBytes(state);
}
void PugixmlLoadFile(benchmark::State& state) {
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(LargeFile().c_str(), pugi::parse_default, pugi::encoding_utf8))
            std::abort();
        benchmark::DoNotOptimize(doc.first_child());
    }
    FileBytes(state);
}
void XmlDocSaveFile(benchmark::State& state) {
    XmlDoc doc;
    if (!doc.LoadFile(LargeFile().c_str())) std::abort();
    const std::string out = Folder() / "out.xml";
    for (auto _ : state)
        if (!doc.SaveFile(out.c_str())) std::abort();
    FileBytes(state);
}
void PugixmlSaveFile(benchmark::State& state) {
    pugi::xml_document doc;
    if (!doc.load_buffer(Large().data(), Large().size())) std::abort();
    const std::string out = Folder() / "out.xml";
    // Raw output, as XmlDoc writes its text as it stands.
    for (auto _ : state)
        if (!doc.save_file(out.c_str(), "", pugi::format_raw, pugi::encoding_utf8)) std::abort();
    FileBytes(state);
}

void XmlDocLarge(benchmark::State& state) {
    ParseXmlDoc(state, Large());
}
void PugixmlLarge(benchmark::State& state) {
    ParsePugixml(state, Large(), pugi::parse_default);
}
void PugixmlMinimalLarge(benchmark::State& state) {
    ParsePugixml(state, Large(), pugi::parse_minimal);
}
void XmlDocSmall(benchmark::State& state) {
    ParseXmlDoc(state, Small());
}
void PugixmlSmall(benchmark::State& state) {
    ParsePugixml(state, Small(), pugi::parse_default);
}
void PugixmlMinimalSmall(benchmark::State& state) {
    ParsePugixml(state, Small(), pugi::parse_minimal);
}

BENCHMARK(XmlDocLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlMinimalLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlDocSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(PugixmlSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(PugixmlMinimalSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(XmlDocLoadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlLoadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlDocSaveFile)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlSaveFile)->Unit(benchmark::kMillisecond);

// The console report, then per document MB/s of each parser and the ratios of their times.
class ParseRatioReporter : public benchmark::ConsoleReporter {
  public:
    ParseRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) {
                // Seconds per parse.
                seconds_[run.run_name.function_name] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        Line("Large", Large().size());
        Line("Small", Small().size());
        Files();
    }

  private:
    void Line(const std::string& size, size_t bytes) {
        const std::string ours = "XmlDoc" + size, pugi = "Pugixml" + size,
                          minimal = "PugixmlMinimal" + size;
        if (!seconds_.count(ours) || !seconds_.count(pugi) || !seconds_.count(minimal)) return;
        const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
        std::printf(
            "xml %.2f MB: XmlDoc %.0f MB/s, pugixml %.0f MB/s (minimal %.0f MB/s); "
            "XmlDoc / pugixml = %.2f (minimal %.2f)\n",
            mb, mb / seconds_[ours], mb / seconds_[pugi], mb / seconds_[minimal],
            seconds_[ours] / seconds_[pugi], seconds_[ours] / seconds_[minimal]);
    }
    // Loading and saving the large document as a file.
    void Files() {
        for (const char* what : {"LoadFile", "SaveFile"}) {
            const std::string ours = std::string("XmlDoc") + what,
                              pugi = std::string("Pugixml") + what;
            if (!seconds_.count(ours) || !seconds_.count(pugi)) continue;
            const double mb = static_cast<double>(Large().size()) / (1024.0 * 1024.0);
            std::printf(
                "xml %.2f MB file %s: XmlDoc %.0f MB/s, pugixml %.0f MB/s; XmlDoc / pugixml = "
                "%.2f\n",
                mb, what, mb / seconds_[ours], mb / seconds_[pugi],
                seconds_[ours] / seconds_[pugi]);
        }
    }
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ParseRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
