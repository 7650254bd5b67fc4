// The three message handlers of the Sybase client and CheckErr_Sybase, called as the libraries
// call them, with message records made here: what each logs, what becomes the last message,
// and that texts of any length arrive whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_messages.h"
#include "platform/codepage/codepage.h"
#include "tests/support/attached_component.h"

namespace {

// Copies text into a fixed character field of a message record and returns the length without the
// terminator, so the result can go straight into the record's length field. A text longer than N -
// 1 is cut there, which leaves room for the closing zero.
template <size_t N>
CS_INT Put(CS_CHAR (&field)[N], const std::string& text) {
    const size_t size = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), size);
    field[size] = 0;
    return static_cast<CS_INT>(size);
}

// Builds a message number with one byte per part: layer on top, then origin, severity and number.
// Packed(1, 2, 3, 4) gives 0x01020304. The parts are not masked, so each has to stay within 0 to
// 255 or it spills into its neighbour.
constexpr CS_MSGNUM Packed(int layer, int origin, int severity, int number) {
    return (layer << 24) | (origin << 16) | (severity << 8) | number;
}

// The severity given here fills the record's own field and is independent of the severity packed
// into number; the tests give the two different values to show which one a handler uses. Without
// osText the operating-system length is 0.
CS_CLIENTMSG ClientMessage(CS_INT severity, CS_MSGNUM number, const std::string& text,
                           CS_INT osNumber = 0, const std::string& osText = "") {
    CS_CLIENTMSG message{};
    message.severity = severity;
    message.msgnumber = number;
    message.msgstringlen = Put(message.msgstring, text);
    message.osnumber = osNumber;
    message.osstringlen = Put(message.osstring, osText);
    return message;
}

class SybaseMessages : public ::testing::Test {
  protected:
    // The log folder and both settings are made before Attach, and the log must be open because
    // the tests read it back.
    void SetUp() override {
        qxtest::MakeDirs(component.dir / "logs");
        component.SetConfig("Debug", "9");
        component.SetConfig("logpath", component.dir / "logs");
        component.Attach();
        ASSERT_TRUE(TheLog().IsOpen());
        // A known last message, so that a handler that keeps nothing can be told from one that
        // stores its own.
        KeepSybaseLastMessage(77, u"before");
    }
    // A test may have changed the code page, which is set through a free function and would
    // outlast the fixture.
    void TearDown() override { QxSetAnsiCodePage(0); }
    // The log as UTF-8, read whole.
    std::string LogText() {
        std::string path = TheLog().Path();
        std::replace(path.begin(), path.end(), '\\', '/');
        return qx::WideToUtf8(qx::AnsiToWide(qxtest::ReadFile(path)));
    }
    // Looks for the entry from its "!" mark to its closing line break, so extra text at either end
    // fails the match. Lines within an entry are parted by a bare \n. The whole log is searched,
    // earlier entries included.
    bool Warned(const std::string& text) {
        return LogText().find("\t!\t" + text + "\r\n") != std::string::npos;
    }
    void ExpectLastUnchanged() {
        EXPECT_EQ(SybaseLastMessage().number, 77);
        EXPECT_EQ(SybaseLastMessage().text, u"before");
    }
    qxtest::AttachedComponent component{false};
};

TEST_F(SybaseMessages, ServerMessagesOfSeverityTenAreIgnoredAndAllOthersKept) {
    struct Case {
        CS_MSGNUM number;
        CS_INT severity, state, line;
        std::string text, server, procedure;
        std::string expected;  // empty: ignored
    };
    // Severity 0 is kept while 10 is ignored, so the rule singles out 10 and is no lower limit.
    // The last case also shows that empty names drop their lines, while an empty text still leaves
    // its indented line.
    const Case cases[] = {
        {5701, 10, 1, 1, "Changed database context to 'sales'.", "TEST", "", ""},
        {208, 16, 2, 3, "t not found.", "TEST", "p_list",
         "number(208) severity(16) state(2) line(3)\nDescription:\n    t not found.\n"
         "\nServer name:TEST\nProcedure name:p_list[QuorvixDB: Sybase server message]"},
        {0, 0, 0, 0, "", "", "",
         "number(0) severity(0) state(0) line(0)\nDescription:\n    \n"
         "[QuorvixDB: Sybase server message]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An earlier case may have replaced the last message, so it is seeded anew for each.
        KeepSybaseLastMessage(77, u"before");
        CS_SERVERMSG message{};
        message.msgnumber = c.number;
        message.severity = c.severity;
        message.state = c.state;
        message.line = c.line;
        message.textlen = Put(message.text, c.text);
        message.svrnlen = Put(message.svrname, c.server);
        message.proclen = Put(message.proc, c.procedure);
        EXPECT_EQ(SybaseServerMsgCallback(nullptr, nullptr, &message), CS_SUCCEED);
        if (c.expected.empty()) {
            ExpectLastUnchanged();
            EXPECT_EQ(LogText().find(c.text), std::string::npos);
            continue;
        }
        EXPECT_EQ(SybaseLastMessage().number, c.number);
        EXPECT_EQ(qx::WideToUtf8(SybaseLastMessage().text), c.expected);
        EXPECT_TRUE(Warned(c.expected));
    }
}

// Texts as long as their fields arrive whole (the handlers build no fixed buffer); names are
// taken up to the length the record gives, and none at length 0.
TEST_F(SybaseMessages, ServerTextsOfAnyLengthArriveWholeAndNamesFollowTheirLengths) {
    CS_SERVERMSG message{};
    message.msgnumber = 50000;
    message.severity = 16;
    // The longest text that Put stores without cutting it.
    const std::string text(CS_MAX_MSG - 1, 'x');
    message.textlen = Put(message.text, text);
    Put(message.svrname, std::string(CS_MAX_NAME - 1, 'S'));
    message.svrnlen = CS_MAX_NAME - 1;
    Put(message.proc, "p_longer_than_told");
    // Shorter than the name in the field: the first 8 characters are "p_longer", and the rest must
    // not show.
    message.proclen = 8;
    SybaseServerMsgCallback(nullptr, nullptr, &message);
    const std::string kept = qx::WideToUtf8(SybaseLastMessage().text);
    EXPECT_NE(kept.find("    " + text + "\n"), std::string::npos);
    EXPECT_NE(kept.find("\nServer name:" + std::string(CS_MAX_NAME - 1, 'S') + "\n"),
              std::string::npos);
    EXPECT_NE(kept.find("\nProcedure name:p_longer[QuorvixDB"), std::string::npos);

    // Both names are still in their fields from the first call; the zero lengths alone must keep
    // them out. "name:" is part of both labels, so one search covers the two.
    message.svrnlen = 0;
    message.proclen = 0;
    SybaseServerMsgCallback(nullptr, nullptr, &message);
    EXPECT_EQ(qx::WideToUtf8(SybaseLastMessage().text).find("name:"), std::string::npos);
}

// The texts come in the ANSI code page and are kept as text of that code page.
TEST_F(SybaseMessages, ServerTextsAreReadInTheAnsiCodePage) {
    for (UINT codePage : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(codePage);
        // Set before the handler runs, since the same sentence has different bytes in each code
        // page.
        QxSetAnsiCodePage(codePage);
        CS_SERVERMSG message{};
        message.msgnumber = 208;
        message.severity = 16;
        message.textlen = Put(message.text, qx::WideToAnsi(u"对象 订单 不存在", codePage));
        SybaseServerMsgCallback(nullptr, nullptr, &message);
        EXPECT_NE(SybaseLastMessage().text.find(u"    对象 订单 不存在\n"), std::u16string::npos);
    }
}

// Every client message is logged; only a fatal one becomes the last message, with the number
// part of its message number. An operating-system text adds a line of its own.
TEST_F(SybaseMessages, ClientMessagesAreAllLoggedAndOnlyFatalOnesKept) {
    // Four different parts, so a mix-up between them would show in the text. The logged
    // severity(3) comes from the packed number, not from CS_SV_FATAL.
    CS_CLIENTMSG fatal =
        ClientMessage(CS_SV_FATAL, Packed(1, 2, 3, 4), "read from the server failed", 111,
                      "Connection reset by peer");
    EXPECT_EQ(SybaseClientMsgCallback(nullptr, nullptr, &fatal), CS_SUCCEED);
    const std::string fatalText =
        "severity(3)\nnumber(4)\norigin(2)\nlayer(1)\nDescription:\n    read from the server "
        "failed\n[QuorvixDB: Sybase Client Library error]";
    EXPECT_EQ(SybaseLastMessage().number, 4);
    EXPECT_EQ(qx::WideToUtf8(SybaseLastMessage().text), fatalText);
    EXPECT_TRUE(Warned(fatalText));
    EXPECT_TRUE(
        Warned("Operating system error number(111):\nDescription:\n    Connection reset "
               "by peer\n[QuorvixDB: Sybase Client Library error]"));

    // The fatal message above replaced the seed.
    KeepSybaseLastMessage(77, u"before");
    for (CS_INT severity : {CS_SV_INFORM, CS_SV_API_FAIL, CS_SV_COMM_FAIL, 9}) {
        SCOPED_TRACE(severity);
        // The packed severity stays 78 while the record's own varies, so the log shows the first
        // in its heading and the second only through the description.
        CS_CLIENTMSG message =
            ClientMessage(severity, Packed(0, 0, 78, 41), "severity " + std::to_string(severity));
        SybaseClientMsgCallback(nullptr, nullptr, &message);
        ExpectLastUnchanged();
        EXPECT_TRUE(
            Warned("severity(78)\nnumber(41)\norigin(0)\nlayer(0)\nDescription:\n    "
                   "severity " +
                   std::to_string(severity) + "\n[QuorvixDB: Sybase Client Library error]"));
    }
}

// Unlike the client handler, this one leaves the last message alone even at CS_SV_FATAL.
TEST_F(SybaseMessages, CsLibraryMessagesAreLoggedAndNeverKept) {
    for (CS_INT severity : {CS_SV_API_FAIL, CS_SV_FATAL}) {
        SCOPED_TRACE(severity);
        CS_CLIENTMSG message =
            ClientMessage(severity, Packed(2, 4, 1, 24), "syntax error " + std::to_string(severity),
                          5, "disk full");
        EXPECT_EQ(SybaseCsLibMsgCallback(nullptr, &message), CS_SUCCEED);
        ExpectLastUnchanged();
        EXPECT_TRUE(
            Warned("severity(1) layer(2) origin(4) number(24)\nDescription:\n    syntax "
                   "error " +
                   std::to_string(severity) + "\n[QuorvixDB: Sybase CS-Library error]"));
    }
    // Both rounds log this same entry, so one look after the loop is enough.
    EXPECT_TRUE(Warned("Operating System Error: disk full\n[QuorvixDB: Sybase CS-Library error]"));
}

// The name must match exactly: "ct_fetchx" and "CT_FETCH" are refused with the same status that
// "ct_fetch" passes. Success returns 1 and logs nothing; a refusal returns 0 and logs the name.
TEST_F(SybaseMessages, CheckErrAcceptsSucceedAndTheEndOfDataOfCtFetchOnly) {
    struct Case {
        const char* name;
        CS_RETCODE status;
        int expected;
    };
    for (const Case& c : {Case{"ct_send", CS_SUCCEED, 1}, Case{"ct_fetch", CS_END_DATA, 1},
                          Case{"ct_send", CS_END_DATA, 0}, Case{"ct_fetchx", CS_END_DATA, 0},
                          Case{"CT_FETCH", CS_END_DATA, 0}, Case{"ct_fetch", CS_FAIL, 0},
                          Case{"ct_results", CS_END_RESULTS, 0}}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.status));
        // The log grows from case to case, so only what this call added is examined.
        const size_t before = LogText().size();
        EXPECT_EQ(CheckErr_Sybase(c.name, c.status), c.expected);
        const std::string added = LogText().substr(before);
        if (c.expected == 1)
            EXPECT_EQ(added, "");
        else
            EXPECT_NE(
                added.find(std::string("\t!\t[CheckErr_Sybase Error info]") + c.name + "\r\n"),
                std::string::npos);
    }
}

}  // namespace
