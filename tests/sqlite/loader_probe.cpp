// Stands in for the component when the SQLite loader is tested: it carries the loader (the
// component's static build, attached as the shared module would be) but links neither SQLite
// nor wxWidgets, so where it lies and what the system holds decide what the loader finds.
// It prints what happened, one "key=value" line each; the message is hex, being ANSI bytes.
#include <cstdio>
#include <string>

#include "backends/sqlite/sqlite_client.h"
#include "tests/support/attached_component.h"
#include "tests/support/loader_probe.h"

int main() {
    qxtest::AttachedComponent component;
    SqliteFailure failure;
    std::unique_ptr<SqliteClient> client = CreateSqliteClient(&failure);
    if (client == nullptr) {
        std::printf("code=%d\nmessage=%s\n", failure.code, qxtest::Hex(failure.message).c_str());
        return 0;
    }
    // The client works: the module and the engine it bound to are both usable.
    bool opened = false;
    std::string version;
    client->SetConnectionString(":memory:");
    client->SetSql("select sqlite_version()");
    if (!client->Open(&opened) || !client->Query() || !client->FieldValue(0, &version)) {
        std::printf("error=%s\n", client->LastError().message.c_str());
        return 1;
    }
    std::printf("version=%s\n", version.c_str());
    for (const std::string& path : qxtest::MappedFiles("libsqlite3"))
        std::printf("mapped=%s\n", path.c_str());
    return 0;
}
