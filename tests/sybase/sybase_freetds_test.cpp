// The Sybase client layer against the real CT-Library here, FreeTDS's libct.so.4, loaded by the
// component's loader: every required entry point resolves, the context's set-up succeeds with
// the handlers installed, and a connect to a closed loopback port fails with the Part's text,
// its client message logged in full but not kept (FreeTDS gives it severity 9). Then the
// stand-in's conversions, checked against FreeTDS's for the cases both read alike.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backends/sybase/sybase_globals.h"
#include "core/module/module.h"
#include "core/pool/global_conn_list.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "tests/support/attached_component.h"
#include "tests/sybase/sybase_setup_key.h"

namespace {

// This may be a symbolic link, so the test resolves it before comparing it with the file names of
// the loaded modules.
constexpr char kSystemLibrary[] = "/usr/lib/x86_64-linux-gnu/libct.so.4";

// A loopback port where nothing listens: bound once to learn a free one, then closed.
int ClosedPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 here, which makes the system choose a free port; getsockname then reads
    // the choice back into address.
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    // The port is stored in network byte order, while the configuration file needs it as an
    // ordinary decimal number.
    return ntohs(address.sin_port);
}

// Points FreeTDS at a private freetds.conf whose server QXSMOKE leads to a closed port, and sends
// the component's log to the same temporary folder, so that a test can read back what a failed
// connect logged.
class SybaseFreeTds : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* path = std::getenv("LD_LIBRARY_PATH");
        ASSERT_TRUE(path == nullptr || std::string(path).find("standin") == std::string::npos)
            << "the stand-in must not be on the search path here";
        qxtest::WriteFile(component.dir / "freetds.conf",
                          "[QXSMOKE]\n\thost = 127.0.0.1\n\tport = " +
                              std::to_string(ClosedPort()) + "\n\ttds version = 5.0\n");
        qxtest::CreateSybaseSetupKey();  // needed even though the library loads by plain name
        qxtest::MakeDirs(component.dir / "logs");
        // The log settings are written before Attach, and the folder they name already exists by
        // then.
        component.SetConfig("Debug", "9");
        component.SetConfig("logpath", component.dir / "logs");
        component.Attach();
    }
    void TearDown() override { FreeIdleGlobalConnections(); }
    std::string LogText() {
        std::string path = TheLog().Path();
        // Backslashes in the log's path become slashes so that the file can be opened here. Its
        // ANSI bytes are then converted through UTF-16 to UTF-8.
        std::replace(path.begin(), path.end(), '\\', '/');
        return qx::WideToUtf8(qx::AnsiToWide(qxtest::ReadFile(path)));
    }

    qxtest::AttachedComponent component{false};
    // Declared after component because its value is built from component.dir. It also goes first
    // at the end, so the variable is restored before the folder is removed. The file itself is
    // written in SetUp, before a test loads the library.
    qxtest::ScopedEnv config{"FREETDSCONF", (component.dir / "freetds.conf").c_str()};
};

TEST_F(SybaseFreeTds, LoadsSetsUpTheContextAndReportsARefusedConnect) {
    ASSERT_EQ(LoadSybaseLibrarys(), 1);
    // Debian ships no separate CS library: libct.so.4 serves as both.
    const SybaseModules& modules = SybaseLibraryModules();
    const std::string system = std::filesystem::canonical(kSystemLibrary).string();
    EXPECT_EQ(qx::ModuleFileName(modules.cs), system);
    EXPECT_EQ(qx::ModuleFileName(modules.ct), system);
    // Loaded means every required entry point resolved (the loader's tests count them).
    const SybaseFunctionTable& ct = SybaseFunctions();
    EXPECT_EQ(ct.ct_keydata, nullptr);  // absent from FreeTDS, and not required

    const qx::Bstr server(u"QXSMOKE"), database(u"master"), user(u"sa"), password(u"pw-smoke");
    int isNew = -1;
    qx::Bstr error;
    EXPECT_EQ(GlobalConnList_Acquire(2, server.get(), database.get(), nullptr, user.get(),
                                     password.get(), &isNew, error.Out()),
              nullptr);
    // The caller gets this general text; the client library's own message is looked for in the log
    // further down.
    EXPECT_EQ(error.view(), u"连接 SYBASE 数据库中发生不可预知的错误");

    // The context was set up in full: FreeTDS answers through it.
    ASSERT_NE(SybaseSharedContext(), nullptr);
    char version[128] = {};
    CS_INT length = 0;
    EXPECT_EQ(
        ct.ct_config(SybaseSharedContext(), CS_GET, CS_VERSION, version, sizeof version, &length),
        CS_SUCCEED);
    EXPECT_EQ(std::string(version).rfind("freetds v", 0), 0u) << version;

    const std::string log = LogText();
    // The set-up steps must have left no error entry, so the failure belongs to ct_connect alone
    // among the steps checked here.
    for (const char* step : {"cs_ctx_alloc", "ct_init", "ct_config", "cs_config", "ct_callback"})
        EXPECT_EQ(log.find(std::string("[CheckErr_Sybase Error info]") + step), std::string::npos);
    // The entry searched for next splits 0x4E29 into bytes: 0x4E is 78, printed as severity, 0x29
    // is 41, printed as number, and the two upper bytes give 0 for origin and layer.
    EXPECT_NE(log.find("[CheckErr_Sybase Error info]ct_connect"), std::string::npos);
    // FreeTDS's number 20009 is 0x4E29 in the four parts of a client message number.
    EXPECT_NE(log.find("\t!\tseverity(78)\nnumber(41)\norigin(0)\nlayer(0)\nDescription:\n    "
                       "Unable to connect: Adaptive Server is unavailable or does not exist\n"
                       "[QuorvixDB: Sybase Client Library error]\r\n"),
              std::string::npos)
        << log;
    // The password was passed to the failed connect and must not appear anywhere in the log.
    EXPECT_EQ(log.find("pw-smoke"), std::string::npos);
    // Severity 9 is not CS_SV_FATAL: the last message stays as it was.
    EXPECT_EQ(SybaseLastMessage().number, 0);
    EXPECT_EQ(SybaseLastMessage().text, u"");
}

// The conversions of one library, each on a context of its own, with the CS-Library messages
// they report.
class Converter {
  public:
    // The entry points are passed in, so the same code drives either library. The callback is
    // installed on the new context before the first conversion, so that its messages are caught as
    // well.
    Converter(cs_ctx_alloc_fn alloc, cs_ctx_drop_fn drop, cs_config_fn config,
              cs_convert_fn convert, cs_dt_crack_fn crack)
        : drop_(drop), convert_(convert), crack_(crack) {
        alloc(CS_VERSION_110, &context_);
        config(context_, CS_SET, CS_MESSAGE_CB, reinterpret_cast<CS_VOID*>(&Record), CS_UNUSED,
               nullptr);
    }
    // This calls into the library, so a Converter must be gone before its library is unloaded.
    ~Converter() { drop_(context_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    struct Outcome {
        CS_RETCODE status;
        CS_INT outlen;
        std::vector<unsigned char> bytes;
        std::string messages;
        std::vector<CS_INT> cracked;  // the ten fields of CS_DATEREC that both fill
        bool operator==(const Outcome&) const = default;
    };
    Outcome Convert(const std::string& text, CS_INT type, CS_INT maxlength, CS_INT format) {
        CS_DATAFMT source{}, target{};
        source.datatype = CS_CHAR_TYPE;
        // The source length is given here and counts no terminator; empty text is passed as length
        // 0.
        source.maxlength = static_cast<CS_INT>(text.size());
        target.datatype = type;
        target.maxlength = maxlength;
        target.format = format;
        Outcome outcome{};
        // Filled with a marker so that bytes a library leaves alone stay 0xEE; comparing whole
        // buffers then also shows a difference in how much was written. The -7 likewise shows an
        // outlen that was never set.
        outcome.bytes.assign(static_cast<size_t>(maxlength), 0xEE);
        outcome.outlen = -7;
        Messages().clear();
        // A copy, because cs_convert takes its source through a pointer to non-const data.
        std::string data = text;
        outcome.status = convert_(context_, &source, data.data(), &target, outcome.bytes.data(),
                                  &outcome.outlen);
        outcome.messages = Messages();
        // After a failed conversion the buffer may still hold marker bytes, which are no date, so
        // cracked stays empty.
        if (outcome.status == CS_SUCCEED &&
            (type == CS_DATETIME_TYPE || type == CS_DATETIME4_TYPE)) {
            CS_DATEREC record{};
            crack_(context_, type, outcome.bytes.data(), &record);
            outcome.cracked = {record.dateyear,   record.datemonth,  record.datedmonth,
                               record.datedyear,  record.datedweek,  record.datehour,
                               record.dateminute, record.datesecond, record.datemsecond,
                               record.datetzone};
        }
        return outcome;
    }

  private:
    // A function-local static, because Record is a plain callback with no Converter to reach. Both
    // converters share it, so Convert clears it before a conversion and copies it right after.
    static std::string& Messages() {
        static std::string messages;
        return messages;
    }
    static CS_RETCODE Record(CS_CONTEXT*, CS_CLIENTMSG* message) {
        Messages() += std::to_string(message->severity) + " " + std::to_string(message->msgnumber) +
                      " " + message->msgstring + "\n";
        return CS_SUCCEED;
    }

    CS_CONTEXT* context_ = nullptr;
    cs_ctx_drop_fn drop_;
    cs_convert_fn convert_;
    cs_dt_crack_fn crack_;
};

TEST_F(SybaseFreeTds, StandInConvertsAsFreeTdsDoes) {
    ASSERT_EQ(LoadSybaseLibrarys(), 1);
    const SybaseFunctionTable& real = SybaseFunctions();
    Converter freetds(real.cs_ctx_alloc, real.cs_ctx_drop, real.cs_config, real.cs_convert,
                      real.cs_dt_crack);
    // Loaded directly and not through the component's loader, which holds FreeTDS at this point;
    // both libraries are therefore in the process together.
    HMODULE standin = LoadLibraryA(QX_CTLIB_STANDIN);
    ASSERT_NE(standin, nullptr) << qx::LastLoadError();
    {
        auto entry = [&](const char* name) { return GetProcAddress(standin, name); };
        Converter ours(qx::ProcAs<cs_ctx_alloc_fn>(entry("cs_ctx_alloc")),
                       qx::ProcAs<cs_ctx_drop_fn>(entry("cs_ctx_drop")),
                       qx::ProcAs<cs_config_fn>(entry("cs_config")),
                       qx::ProcAs<cs_convert_fn>(entry("cs_convert")),
                       qx::ProcAs<cs_dt_crack_fn>(entry("cs_dt_crack")));
        struct Case {
            CS_INT type, maxlength, format;
            std::vector<std::string> texts;
        };
        // Many texts sit at a limit. 2147483647 is the largest CS_INT and 2147483648 one too many;
        // money counts ten-thousandths in 64 bits, so 922337203685477.5807 is its largest value
        // and .5808 is past it. In the last case "a,b" fills the 3 bytes and leaves no room for
        // the terminator.
        const Case cases[] = {
            {CS_DATETIME_TYPE,
             8,
             CS_FMT_UNUSED,
             {"2024-03-05 07:08:09", "2024-03-05 07:08:09.123", "2024-03-05", "20240305",
              "1900-01-01", "1899-12-31 23:59:59", "1753-01-01", "9999-12-31 23:59:59.997", "",
              " 2024-03-05 ", "07:08:09", "junk", "2024-03-05T07:08:09"}},
            {CS_DATETIME4_TYPE,
             4,
             CS_FMT_UNUSED,
             {"2024-03-05 07:08:45", "2024-03-05", "07:08:09", "junk"}},
            {CS_INT_TYPE,
             4,
             CS_FMT_UNUSED,
             {"12", "-12", " 12 ", "+7", "2147483647", "2147483648", "-2147483648", "1x", "",
              "0012"}},
            {CS_MONEY_TYPE,
             8,
             CS_FMT_UNUSED,
             {"12.3456", "1.23456", "-1.5", "922337203685477.5807", "922337203685477.5808", "abc",
              " 3 ", "$3", "1e3", ""}},
            {CS_CHAR_TYPE, 256, CS_FMT_NULLTERM, {"a,b", "", "abcdef"}},
            {CS_CHAR_TYPE, 3, CS_FMT_NULLTERM, {"abcdef", "a,b", ""}},
        };
        for (const Case& c : cases)
            for (const std::string& text : c.texts) {
                // Names the type and text in a failure, since every case runs through the same
                // five checks.
                SCOPED_TRACE("type " + std::to_string(c.type) + " [" + text + "]");
                const Converter::Outcome expected =
                    freetds.Convert(text, c.type, c.maxlength, c.format);
                const Converter::Outcome got = ours.Convert(text, c.type, c.maxlength, c.format);
                EXPECT_EQ(got.status, expected.status);
                EXPECT_EQ(got.outlen, expected.outlen);
                EXPECT_EQ(got.bytes, expected.bytes);
                EXPECT_EQ(got.messages, expected.messages);
                EXPECT_EQ(got.cracked, expected.cracked);
            }
    }
    FreeLibrary(standin);
}

}  // namespace
