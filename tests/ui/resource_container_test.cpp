// Dialog templates in the resource container: the format read and written, its faults, the
// templates of a satellite, and the component's own templates against the tables they come from.
#include <gtest/gtest.h>

#include <string>

#include "core/module/module.h"
#include "platform/dynlib/dynlib.h"
#include "platform/resources/container.h"
#include "platform/resources/strings.h"
#include "platform/ui/window_messages.h"
#include "resources/texts.h"
#include "tests/support/attached_component.h"
#include "tests/support/test_env.h"

namespace {

// A template that strains the text format and serves both as the input and as the expected value
// in the tests below. Its caption holds a tab, quotes and a backslash, one text holds a line break
// and a character outside the basic plane, and a control has the id -1 and a negative x. All of
// this has to survive being written to lines of tab-separated fields and read back.
qx::DialogTemplate SampleDialog() {
    qx::DialogTemplate d;
    d.id = 101;
    d.style = 0x80CD0040;
    d.cx = 274;
    d.cy = 300;
    d.fontName = u"宋体";
    d.pointSize = 9;
    d.caption = u"数据库\t\"q\"\\";
    d.controls = {
        {202, u"ComboBox", 0x50210103, 71, 7, 84, 100, u""},
        {-1, u"Static", 0x50020000, -3, 9, 49, 8, u"连接类型(&T):"},
        {289, u"Edit", 0x508110C4, 13, 155, 251, 100, u"line\nnext 𠮷"},
    };
    return d;
}

// Compares field by field, so a field added to the template types has to be added here too, or the
// round-trip tests would not notice its loss. The number of controls is compared first, which
// keeps the loop from indexing past the end of b.
bool SameTemplate(const qx::DialogTemplate& a, const qx::DialogTemplate& b) {
    if (a.id != b.id || a.style != b.style || a.x != b.x || a.y != b.y || a.cx != b.cx ||
        a.cy != b.cy || a.fontName != b.fontName || a.pointSize != b.pointSize ||
        a.caption != b.caption || a.controls.size() != b.controls.size())
        return false;
    for (size_t i = 0; i < a.controls.size(); ++i) {
        const auto& p = a.controls[i];
        const auto& q = b.controls[i];
        if (p.id != q.id || p.className != q.className || p.style != q.style || p.x != q.x ||
            p.y != q.y || p.cx != q.cx || p.cy != q.cy || p.text != q.text)
            return false;
    }
    return true;
}

TEST(DialogContainer, WritesAndReadsTemplatesBesideStrings) {
    qx::ContainerContents written;
    written.strings = {{34496, u"连接字符串(&C):"}};
    written.dialogs = {SampleDialog()};
    std::string bytes;
    ASSERT_TRUE(qx::FormatContainer(written, &bytes));
    qx::ContainerContents read;
    std::string error;
    ASSERT_TRUE(qx::resources::ParseContents(bytes, &read, &error)) << error;
    ASSERT_EQ(read.dialogs.size(), 1u);
    EXPECT_TRUE(SameTemplate(read.dialogs[0], written.dialogs[0]));
    EXPECT_EQ(read.strings, written.strings);

    // Hand-written: class names in any case, a decimal style, CRLF line ends, a caption with tabs.
    const std::string handWritten =
        "QXRC 1\r\n"
        "7\tseven\r\n"
        "DIALOG\t5\t1\t2\t3\t4\t2160591040\t\t0\ttab\tin caption\r\n"
        "CONTROL\t65534\tlistbox\t0x1\t0\t0\t1\t1\t\r\n"
        "END\r\n";
    // The same contents object is used again: one dialog afterwards means that parsing replaced
    // the earlier template and did not add to it.
    ASSERT_TRUE(qx::resources::ParseContents(handWritten, &read, &error)) << error;
    ASSERT_EQ(read.dialogs.size(), 1u);
    // The decimal 2160591040 in the line above is the same number as 0x80C800C0.
    EXPECT_EQ(read.dialogs[0].style, 0x80C800C0u);
    // The caption is the last field and takes the rest of the line, so a tab inside it does not
    // start another field; the carriage return at the line's end is not part of it.
    EXPECT_EQ(read.dialogs[0].caption, u"tab\tin caption");
    // Class names are matched in any case and stored in one spelling, so later comparisons need
    // not care how the file wrote them.
    EXPECT_EQ(read.dialogs[0].controls[0].className, u"ListBox");
    EXPECT_EQ(read.dialogs[0].controls[0].id, 65534);
    // The strings-only reader keeps reading such a container.
    qx::StringContainerEntries strings;
    ASSERT_TRUE(qx::resources::ParseContainer(handWritten, &strings, &error));
    EXPECT_EQ(strings, (qx::StringContainerEntries{{7, u"seven"}}));
}

TEST(DialogContainer, RefusesMalformedTemplatesWithTheLineAndTheReason) {
    // A correct DIALOG line left without its END, and a correct CONTROL line. Most cases combine
    // these with one faulty line, so that the reported fault is the only one before that point.
    const std::string dialog = "DIALOG\t5\t0\t0\t10\t10\t0x0\tf\t9\tc\n";
    const std::string control = "CONTROL\t1\tButton\t0x0\t0\t0\t1\t1\tt\n";
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {control, "line 2: CONTROL outside a DIALOG block"},
        {dialog + control, "line 3: the dialog of line 2 has no END"},
        {dialog + dialog, "line 3: DIALOG inside the dialog of line 2"},
        {"END\n", "line 2: END without a DIALOG"},
        {dialog + "END\n" + dialog + "END\n", "line 4: dialog 5 given twice"},
        {dialog + "7\tstring\nEND\n", "line 3: a string inside the dialog of line 2"},
        {"DIALOG\t0\t0\t0\t1\t1\t0\tf\t9\tc\n",
         "line 2: the dialog id is not a number from 1 to 65535"},
        {"DIALOG\t65536\t0\t0\t1\t1\t0\tf\t9\tc\n",
         "line 2: the dialog id is not a number from 1 to 65535"},
        {"DIALOG\t5\t0\t0\t1\t1\t0\tf\t9\n",
         "line 2: a DIALOG line needs id, x, y, cx, cy, style, font, points and caption"},
        {"DIALOG\t5\t32768\t0\t1\t1\t0\tf\t9\tc\n",
         "line 2: x is not a number from -32768 to 32767"},
        {"DIALOG\t5\t0\t0\t1\t1\t0x1G\tf\t9\tc\n",
         "line 2: the style is not a number from 0 to 4294967295"},
        {"DIALOG\t5\t0\t0\t1\t1\t-0x1\tf\t9\tc\n",
         "line 2: the style is not a number from 0 to 4294967295"},
        {"DIALOG\t5\t0\t0\t1\t1\t0\tf\t+9\tc\n",
         "line 2: the point size is not a number from 0 to 65535"},
        {dialog + "CONTROL\t-2\tButton\t0\t0\t0\t1\t1\tt\nEND\n",
         "line 3: the control id is not a number from -1 to 65534"},
        {dialog + "CONTROL\t1\tTreeView\t0\t0\t0\t1\t1\tt\nEND\n",
         "line 3: unknown control class \"TreeView\""},
        {dialog + "CONTROL\t1\tButton\t0\t0\t0\t1\t1\nEND\n",
         "line 3: a CONTROL line needs id, class, style, x, y, cx, cy and text"},
        {dialog + "CONTROL\t1\tButton\t0\t0\t0\t1\t1\tbad \\q\nEND\n",
         "line 3: unknown escape \\q"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(qx::resources::ParseContents("QXRC 1\n" + c.body, nullptr, &error)) << c.body;
        // The whole message is compared, so a change to the parser's wording has to be made here
        // as well.
        EXPECT_EQ(error, c.error) << c.body;
    }
    // What the format cannot carry is not written.
    qx::ContainerContents bad;
    bad.dialogs = {SampleDialog()};
    bad.dialogs[0].controls[0].className = u"TreeView";
    std::string bytes;
    EXPECT_FALSE(qx::FormatContainer(bad, &bytes));
    bad.dialogs = {SampleDialog(), SampleDialog()};
    // Both templates carry the id 101. The writer refuses the duplicate just as the parser does,
    // so it does not produce a container that could not be read again.
    EXPECT_FALSE(qx::FormatContainer(bad, &bytes));
}

TEST(DialogContainer, SatelliteCarriesItsTemplatesAndABadOneLoadsNothing) {
    qxtest::TempDir dir;
    qx::ContainerContents contents;
    contents.strings = {{1, u"one"}};
    contents.dialogs = {SampleDialog()};
    ASSERT_TRUE(qx::WriteContainer(dir / "QuorvixDb_CHS.dll", contents));
    // The container is loaded by the ordinary library call, and templates and strings are then
    // found through the same module handle.
    HMODULE satellite = LoadLibraryA((dir / "QuorvixDb_CHS.dll").c_str());
    ASSERT_NE(satellite, nullptr) << qx::LastLoadError();
    const auto found = qx::FindDialogTemplate(satellite, 101);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(SameTemplate(*found, SampleDialog()));
    EXPECT_FALSE(qx::FindDialogTemplate(satellite, 107).has_value());
    char text[8];
    EXPECT_EQ(LoadStringA(satellite, 1, text, sizeof text), 3);
    EXPECT_TRUE(FreeLibrary(satellite));
    // The templates go with the module: once it is freed, its old handle finds nothing.
    EXPECT_FALSE(qx::FindDialogTemplate(satellite, 101).has_value());

    qxtest::WriteFile(dir / "QuorvixDb_ENU.dll", "QXRC 1\nDIALOG\t5\t0\t0\t1\t1\t0\tf\t9\tc\n");
    // A template without END makes the whole load fail, so a satellite is never present with only
    // part of its contents. The reason is then available from LastLoadError.
    EXPECT_EQ(LoadLibraryA((dir / "QuorvixDb_ENU.dll").c_str()), nullptr);
    EXPECT_NE(qx::LastLoadError().find("line 2: the dialog of line 2 has no END"),
              std::string::npos);

    // Registering bad bytes leaves a module's templates as they were.
    ASSERT_TRUE(qx::WriteContainer(dir / "other.dll", {}));
    HMODULE other = LoadLibraryA((dir / "other.dll").c_str());
    ASSERT_NE(other, nullptr);
    const std::string good = "QXRC 1\nDIALOG\t5\t0\t0\t1\t1\t0\tf\t9\tc\nEND\n";
    ASSERT_TRUE(QxSetModuleDialogs(other, good.data(), good.size()));
    // The length 11 is that of the text without its terminator: 7 for the header line and 4 for
    // "END\n". The failed call must leave dialog 5 in place, so the new bytes have to be parsed in
    // full before the old templates are given up.
    EXPECT_FALSE(QxSetModuleDialogs(other, "QXRC 1\nEND\n", 11));
    EXPECT_NE(qx::LastLoadError().find("END without a DIALOG"), std::string::npos);
    EXPECT_TRUE(qx::FindDialogTemplate(other, 5).has_value());
    FreeLibrary(other);
}

// Template 107 as the component carries it: caption, size, font, style and every control.
TEST(ComponentTemplates, Template107IsTheChooseConnectionDialog) {
    qxtest::AttachedComponent component;
    const auto found = qx::FindDialogTemplate(Module().ModuleInstance(), 107);
    ASSERT_TRUE(found.has_value());
    const qx::DialogTemplate& d = *found;
    EXPECT_EQ(d.caption, u"选择数据库连接");
    EXPECT_EQ(d.cx, 208);
    EXPECT_EQ(d.cy, 161);
    EXPECT_EQ(d.fontName, u"宋体");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.style, 0x80C800C0u);
    // The same style spelled out in its flags, which ties the number in the container to what the
    // dialog should look like.
    EXPECT_EQ(d.style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    const std::vector<qx::ControlTemplate> controls = {
        {1, u"Button", 0x50010001, 97, 142, 50, 14, u"确定(&O)"},
        {2, u"Button", 0x50010000, 153, 142, 50, 14, u"取消(&C)"},
        {224, u"ListBox", 0x50A10101, 3, 16, 97, 117, u""},
        {-1, u"Static", 0x50020000, 3, 6, 58, 8, u"数据库连接："},
        {227, u"Button", 0x50000007, 106, 11, 100, 123, u"描述"},
        {226, u"Static", 0x50020000, 117, 24, 78, 103, u""},
    };
    // The expected template starts as a copy of the one found and only its controls are exchanged,
    // so a difference here can come from the controls alone.
    qx::DialogTemplate expected = d;
    expected.controls = controls;
    EXPECT_TRUE(SameTemplate(d, expected));
    // The list box needs LBS_NOTIFY, since without it the dialog would not be told when the user
    // picks or double-clicks a connection.
    EXPECT_EQ(controls[2].style, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP |
                                     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT);
}

}  // namespace
