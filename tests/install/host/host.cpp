// A C++ host of the installed component: host DATABASE QUERY prints the query's first value.
#include <quorvixdb/QuorvixDb.h>

#include <cstdio>

// Opens one SQLite database through the component's COM interface, runs one query and prints a
// single value from it, with errors going to stderr and the outcome to the exit status.
int FirstValue(IQXDb* db, const char* file, const char* sql) {
    db->put_Type(qxDBSqlite);
    db->put_ConnectionString(qx::Bstr::FromUtf8(file).get());
    db->put_Sql(qx::Bstr::FromUtf8(sql).get());
    qx::Variant value;
    // The chain stops at the first failure, so the order matters: open, fetch, read field 0,
    // convert. The conversion works in place, which makes bstrVal the valid member for the print
    // below.
    if (FAILED(db->Open()) || FAILED(db->GetValues()) ||
        FAILED(db->get_FieldValue(qx::Variant::Int(0).get(), value.Out())) ||
        FAILED(VariantChangeType(value.ptr(), value.ptr(), 0, VT_BSTR))) {
        LONG code = 0;
        qx::Bstr text;
        db->GetError(&code, text.Out());
        std::fprintf(stderr, "%s\n", text.ToUtf8().c_str());
        return 1;
    }
    std::printf("%s\n", qx::Bstr(value.get().bstrVal).ToUtf8().c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    CoInitialize(nullptr);
    int status = 1;
    {
        // This scope ends before CoUninitialize, so db releases its interface while COM is still
        // initialized.
        CLSID clsid;
        qx::ComPtr<IQXDb> db;
        if (SUCCEEDED(CLSIDFromProgID(u"QuorvixDb.QXDb", &clsid)) &&
            SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQXDb,
                                       reinterpret_cast<void**>(db.Out()))))
            status = FirstValue(db.get(), argv[1], argv[2]);
        else
            std::fprintf(stderr, "QuorvixDb.QXDb cannot be created: run qxdb --register\n");
    }
    CoUninitialize();
    return status;
}
