// Stands in for the component when the MySQL client's loader is tested: it carries the client
// (the component's static build, attached as the shared module would be) but does not link
// the client library, so where it lies and what the system holds decide what is found. It
// connects to a port where nothing listens and prints what happened, one "key=value" line
// each; the message is hex, being ANSI bytes.
#include <cstdio>
#include <string>

#include "backends/mysql/mysql_client.h"
#include "tests/support/attached_component.h"
#include "tests/support/loader_probe.h"

int main() {
    qxtest::AttachedComponent component;
    MySqlClient client;
    const bool connected = client.Connect(u"127.0.0.1:1", u"user", u"pw", u"db", u"");
    int32_t number = 0;
    std::string text;
    client.GetLastError(&number, &text);
    std::printf("connected=%d\nnumber=%d\nmessage=%s\n", connected ? 1 : 0, number,
                qxtest::Hex(text).c_str());
    for (const std::string& path : qxtest::MappedFiles("libmariadb"))
        std::printf("mapped=%s\n", path.c_str());
    return 0;
}
