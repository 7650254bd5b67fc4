// A Type 2 object of the static build against the stand-in library: one server "TEST" with a
// login and a database made by the test's SQL, the log open at level 9, and the helpers that
// walk a query as a host walks it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends/sybase/sybase_globals.h"
#include "core/pool/global_conn_list.h"
#include "platform/com/com_runtime.h"
#include "tests/doubles/recording_host.h"
#include "tests/support/attached_component.h"
#include "tests/support/log_lines.h"
#include "tests/support/qxdb_fixture.h"
#include "tests/sybase/sybase_support.h"

namespace qxtest {

class SybaseObjectTest : public ::testing::Test {
  protected:
    SybaseObjectTest() : component(false) {}
    // The database "sales" of the server is made by sql.
    void Start(const std::string& sql) {
        servers.AddServer("TEST", "rep", "s3cret", "sales", sql);
        CreateSybaseSetupKey();
        MakeDirs(component.dir / "logs");
        component.SetConfig("Debug", "9");
        component.SetConfig("logpath", component.dir / "logs");
        component.Attach();
        CoInitialize(nullptr);
        db = MakeObject();
    }
    qx::ComPtr<IQXDb> MakeObject() {
        qx::ComPtr<IQXDb> object = CreateQXDb();
        object->put_Type(qxDBSybase);
        Put(object.get(), &IQXDb::put_Server, u"TEST");
        Put(object.get(), &IQXDb::put_Database, u"sales");
        Put(object.get(), &IQXDb::put_User, u"rep");
        Put(object.get(), &IQXDb::put_Password, u"s3cret");
        qx::ComPtr<IHostLinkInit> link;
        object->QueryInterface(IID_IHostLinkInit, reinterpret_cast<void**>(link.Out()));
        EXPECT_EQ(link->Init(&host, ++lastIdentifier), S_OK);
        return object;
    }
    void TearDown() override {
        db = nullptr;
        FreeIdleGlobalConnections();
        ClearSybaseLastMessage();
        CoUninitialize();
    }
    HRESULT Open(const std::u16string& sql, LONG fetchCount = 10) {
        db->put_FetchCount(fetchCount);
        Put(db.get(), &IQXDb::put_Sql, sql);
        return db->Open();
    }
    // Column i of the current row: its text, "<empty>" for VT_EMPTY.
    std::u16string Value(LONG column) {
        VARIANT index{};
        index.vt = VT_I4;
        index.lVal = column;
        VARIANT value{};
        db->get_FieldValue(index, &value);
        std::u16string text = value.vt == VT_EMPTY                   ? u"<empty>"
                              : value.vt == VT_BSTR && value.bstrVal ? value.bstrVal
                                                                     : u"<other>";
        VariantClear(&value);
        return text;
    }
    bool AtEnd() {
        VARIANT_BOOL eof = VARIANT_FALSE;
        EXPECT_EQ(db->IsEOF(&eof), S_OK);
        return eof != VARIANT_FALSE;
    }
    // The first column of every row, walked as a host walks them.
    std::vector<std::u16string> Walk() {
        std::vector<std::u16string> seen;
        while (!AtEnd() && seen.size() < 1000) {
            db->GetValues();
            seen.push_back(Value(0));
            db->MoveNext();
        }
        return seen;
    }
    LONG Count() {
        LONG count = -1;
        EXPECT_EQ(db->GetCount(&count), S_OK);
        return count;
    }
    std::vector<std::u16string> Log() {
        std::string path = TheLog().Path();
        std::replace(path.begin(), path.end(), '\\', '/');
        return LogLines(qx::AnsiToWide(ReadFile(path)));
    }

    // The status messages (kind, text) and signals (kind -1) the host received, emptied as they
    // are read.
    std::vector<std::pair<SHORT, std::u16string>> TakeMessages() {
        std::vector<std::pair<SHORT, std::u16string>> found;
        for (const RecordingHost::Call& call : host.calls)
            if (call.slot == 30)
                found.emplace_back(call.value, call.text);
            else if (call.slot == 34)
                found.emplace_back(SHORT{-1}, u"");
        host.calls.clear();
        return found;
    }

    RecordingHost host;
    LONG lastIdentifier = 0;
    AttachedComponent component;
    StandinServers servers;
    qx::ComPtr<IQXDb> db;
};

// 1..n as texts.
inline std::vector<std::u16string> Numbers(int from, int to) {
    std::vector<std::u16string> numbers;
    for (int i = from; i <= to; ++i)
        numbers.push_back(qx::AnsiToWide(std::to_string(i)));
    return numbers;
}

}  // namespace qxtest
