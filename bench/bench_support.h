// What the read benchmarks share: the component registered in a private registry, the walk a
// host makes over a result, and a report that ends with the ratio of the two ways of reading.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/object/interfaces.h"
#include "core/object/type_library.h"
#include "platform/bstr/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/registry/registry.h"
#include "platform/variant/variant.h"

namespace qxbench {

// Registers the component into a registry file of this run, so CoCreateInstance finds it.
inline void RegisterComponent(const std::string& folder) {
    QxRegUseFile((folder + "/registry").c_str());
    CoInitialize(nullptr);
    HMODULE component = LoadLibraryA(QX_COMPONENT_PATH);
    auto registerServer = qx::ProcAs<HRESULT (*)()>(GetProcAddress(component, "DllRegisterServer"));
    if (registerServer == nullptr || FAILED(registerServer())) std::abort();
}

// A new object through COM with the type, the connection string (when given) and the query
// the benchmarks read.
inline qx::ComPtr<IQXDb> NewQueryObject(QXDBTypeEnum type, const std::string& connectionString) {
    qx::ComPtr<IQXDb> db;
    if (FAILED(CoCreateInstance(CLSID_QXDb, nullptr, CLSCTX_INPROC_SERVER, IID_IQXDb,
                                reinterpret_cast<void**>(db.Out()))))
        std::abort();
    db->put_Type(type);
    const qx::Bstr text = qx::Bstr::FromUtf8(connectionString), sql(u"select * from t");
    if (!connectionString.empty()) db->put_ConnectionString(text.get());
    db->put_Sql(sql.get());
    return db;
}

// Open, then per row GetValues, FieldValue of every column by index, MoveNext; Close.
inline void ReadEveryRow(IQXDb* db, LONG columns) {
    if (FAILED(db->Open())) std::abort();
    size_t units = 0;
    VARIANT_BOOL eof = VARIANT_FALSE;
    qx::Variant value;
    for (db->IsEOF(&eof); !eof; db->IsEOF(&eof)) {
        db->GetValues();
        for (LONG c = 0; c < columns; ++c) {
            db->get_FieldValue(qx::Variant::Int(c).get(), value.Out());
            // Type 0 values keep their own types; only text has a length to count.
            if (value.vt() == VT_BSTR) units += SysStringLen(value.get().bstrVal);
        }
        db->MoveNext();
    }
    benchmark::DoNotOptimize(units);
    db->Close();
}

// The console report, then "component / <raw>" and the process's peak memory.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter(std::string raw, std::string rawLabel, long long rows)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),
          raw_(std::move(raw)),
          rawLabel_(std::move(rawLabel)),
          rows_(rows) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        if (seconds_.count(raw_) && seconds_.count("Component"))
            std::printf("rows %lld: component / %s = %.2f; peak memory %lld MiB\n", rows_,
                        rawLabel_.c_str(), seconds_["Component"] / seconds_[raw_],
                        static_cast<long long>(usage.ru_maxrss / 1024));
    }

  private:
    std::string raw_, rawLabel_;
    long long rows_;
    std::map<std::string, double> seconds_;
};

inline int RunBenchmarks(int argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qxbench
