// A C++ host of the installed component: host DATABASE QUERY prints the query's first value.
#include <quorvixdb/QuorvixDb.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    CoInitialize(nullptr);
    HRESULT hr;
    {
        CLSID clsid;
        qx::ComPtr<IQXDb> db;
        hr = CLSIDFromProgID(u"QuorvixDb.QXDb", &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQXDb,
                                  reinterpret_cast<void**>(db.Out()));
        if (SUCCEEDED(hr)) {
            db->put_Type(qxDBSqlite);
            db->put_ConnectionString(qx::Bstr::FromUtf8(argv[1]).get());
            db->put_Sql(qx::Bstr::FromUtf8(argv[2]).get());
            qx::Variant value;
            if (SUCCEEDED(hr = db->Open()) && SUCCEEDED(hr = db->GetValues()) &&
                SUCCEEDED(hr = db->get_FieldValue(qx::Variant::Int(0).get(), value.Out())) &&
                SUCCEEDED(hr = VariantChangeType(value.ptr(), value.ptr(), 0, VT_BSTR)))
                std::printf("%s\n", qx::Bstr(value.get().bstrVal).ToUtf8().c_str());
        }
    }
    CoUninitialize();
    if (FAILED(hr)) std::fprintf(stderr, "failed: 0x%08X\n", static_cast<unsigned>(hr));
    return FAILED(hr) ? 1 : 0;
}
