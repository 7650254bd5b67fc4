// Parsing the same bytes with XmlDoc and with pugixml: a large generated document once per
// run ($QX_BENCH_XML_MB megabytes, default 50) and a 10 KB one many times. Reports MB/s and
// the time of XmlDoc over that of pugixml (default flags, and parse_minimal, which like
// XmlDoc decodes no references).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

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
