// Text files: loading and saving in every encoding family, with and without byte-order mark,
// under both ANSI code pages; the result text with its file pieces; files that cannot be read
// or written; the document left as it was by a failed load.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/errors.h"
#include "tests/support/test_env.h"
#include "tests/xml/xml_test_util.h"
#include "xml/xml_check.h"
#include "xml/xml_doc.h"

namespace {

using xmltest::CodePage;

// gtest builds a new fixture object for each test, so a test starts with its own temporary folder
// and sees no files left by another one.
class XmlFiles : public testing::Test {
  protected:
    // Returns the path as a string of its own. Callers may pass Write(...).c_str() straight into a
    // load, because the temporary lives until the end of that full expression.
    std::string Write(const std::string& name, const std::string& bytes) {
        qxtest::WriteFile(dir / name, bytes);
        return dir / name;
    }
    qxtest::TempDir dir;
};

// Splits code units low byte first, so 中 (U+4E2D) becomes 2D 4E. No byte-order mark is added;
// callers put FF FE in front where they want one. Building the bytes by hand keeps the expected
// files independent of XmlDoc's own coders.
std::string Utf16Le(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// The same with the high byte first: 中 becomes 4E 2D, and the mark to put in front is FE FF.
std::string Utf16Be(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

// One file and the text it must load to under either code page. A declaration is expected back
// unchanged even where the text after it was converted, so it names the encoding of the file, not
// of the text in memory.
struct RoundTrip {
    const char* name;
    std::string file;  // the bytes on disk
    std::string gbk;   // the document text under 936
    std::string utf8;  // under 65001
    uint32_t flags;    // the mark flags the load leaves
};

// 中文 and é, which both ANSI code pages hold, in each encoding family.
std::vector<RoundTrip> RoundTrips() {
    // In GBK é is A8 A6, 中 is D6 D0 and 文 is CE C4. The next two strings spell the same document
    // in UTF-8 and in UTF-16, so the three must be changed together.
    const std::string gbkText = "<r a=\"\xA8\xA6\">\xD6\xD0\xCE\xC4</r>";
    const std::string utf8Text = "<r a=\"\xC3\xA9\">\xE4\xB8\xAD\xE6\x96\x87</r>";
    const std::u16string wide = u"<r a=\"é\">中文</r>";
    const std::string gbkDecl = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
    const std::string latin1Decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    return {
        {"utf8-mark", "\xEF\xBB\xBF" + utf8Text, gbkText, utf8Text, XmlDocFlag::Utf8Bom},
        {"utf8", utf8Text, gbkText, utf8Text, 0},
        {"utf16le-mark", "\xFF\xFE" + Utf16Le(wide), gbkText, utf8Text, XmlDocFlag::Utf16Le},
        {"utf16be-mark", "\xFE\xFF" + Utf16Be(wide), gbkText, utf8Text, XmlDocFlag::Utf16Be},
        {"gbk", gbkDecl + gbkText, gbkDecl + gbkText, gbkDecl + utf8Text, 0},
        {"latin1", latin1Decl + "<r a=\"\xE9\"/>", latin1Decl + "<r a=\"\xA8\xA6\"/>",
         latin1Decl + "<r a=\"\xC3\xA9\"/>", 0},
    };
}

// Saving uses the same XmlDoc that did the loading, since the mark flags left by the load and the
// declaration in the text are what lead back to the original bytes. The second code page reuses
// the file names of the first.
TEST_F(XmlFiles, EveryEncodingFamilyRoundTripsUnderBothCodePages) {
    for (UINT page : {CP_936, CP_UTF8}) {
        CodePage scope(page);
        for (const RoundTrip& c : RoundTrips()) {
            const std::string path = Write(std::string(c.name) + ".xml", c.file);
            XmlDoc doc;
            ASSERT_TRUE(doc.LoadFile(path.c_str())) << c.name << " " << doc.Result();
            EXPECT_EQ(doc.Text(), page == CP_936 ? c.gbk : c.utf8) << c.name << " " << page;
            EXPECT_EQ(doc.Flags(), c.flags) << c.name;
            EXPECT_EQ(XmlCheckIndex(doc), "");
            // Saved as it came: the same mark and the same bytes.
            const std::string saved = dir / (std::string(c.name) + "-saved.xml");
            ASSERT_TRUE(doc.SaveFile(saved.c_str())) << c.name << " " << doc.Result();
            EXPECT_EQ(qxtest::ReadFile(saved), c.file)
                << c.name << " " << page << " " << doc.Result();
            // Saving must leave the mark flags alone, or a second save of the same document would
            // write a different file.
            EXPECT_EQ(doc.Flags(), c.flags) << c.name;
        }
    }
}

TEST_F(XmlFiles, TheResultTellsWhatWasFoundAndDone) {
    CodePage scope(CP_936);
    struct Case {
        const char* name;
        std::string file;
        const char* result;
    };
    // The lengths leave out the mark and count UTF-16 in code units. <r>中</r> is 8 units and
    // becomes 9 bytes, as 中 takes two in GBK. In utf8-lost the three bytes of the Thai character
    // shrink to one substitute, so 10 becomes 8. The nulls case passes its length, 11, because the
    // literal would otherwise end at its first NUL; without the two NULs 9 bytes remain.
    const Case cases[] = {
        {"utf16le", "\xFF\xFE" + Utf16Le(u"<r>中</r>"), "UTF-16LE BOM + length 8 to 9 bytes "},
        {"utf16be", "\xFE\xFF" + Utf16Be(u"<r>中</r>"),
         "UTF-16BE BOM + length 8 endian swap to 9 bytes "},
        {"utf8-lost", "\xEF\xBB\xBF<r>\xE0\xB8\x81</r>",
         "UTF-8 BOM + length 10 to length 8 (chars lost in conversion!) "},
        {"utf8-plain", "<r>\xE4\xB8\xAD</r>", "UTF-8 length 10 to length 9 "},
        {"ascii", "x <r/>", "ANSI length 6 (used UTF-8 detection) "},
        {"detected", "x <r>\xE4\xB8\xAD</r>",
         "UTF-8 length 12 to length 11 (used UTF-8 detection) "},
        // D6 D0 passes the document's own lenient UTF-8 test, but is no UTF-8.
        {"not-utf8", "x <r>\xD6\xD0</r>", "ANSI length 11 (used UTF-8 detection) "},
        {"nulls", std::string("<r>a\0b\0</r>", 11),
         "UTF-8 length 11 (2 nulls removed) to length 9 "},
        {"gbk", "<?xml version=\"1.0\" encoding=\"gbk\"?><r/>", "gbk length 40 "},
        {"empty", "", "ANSI 0 length  Empty document"},  // the piece's blank, then the joining one
    };
    for (const Case& c : cases) {
        // A new document for each case keeps flags and text of the previous load out of the
        // result.
        XmlDoc doc;
        doc.LoadFile(Write(c.name, c.file).c_str());
        EXPECT_EQ(doc.Result(), c.result) << c.name;
    }
}

TEST_F(XmlFiles, HtmlIsReadInTheCharsetOfItsHead) {
    CodePage scope(CP_UTF8);
    const std::string head =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"/>";
    XmlDoc doc;
    ASSERT_TRUE(doc.LoadFile(Write("a.html", head + "</head>\xD6\xD0</html>").c_str()));
    EXPECT_EQ(doc.Text(), head + "</head>\xE4\xB8\xAD</html>");
    // The head is 81 bytes, and </head>, the two GBK bytes and </html> bring the file to 97. 中
    // grows from two bytes to three in UTF-8, which gives 98.
    EXPECT_EQ(doc.Result(), "gb2312 length 97 to length 98 ");
    // A meta element after the head counts for nothing: UTF-8 for text that begins with '<'.
    const std::string late =
        "<html><head></head><body><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=gb2312\">\xD6\xD0</body></html>";
    doc.LoadFile(Write("b.html", late).c_str());
    // Just the encoding name is compared, because D6 D0 is not valid UTF-8 and the rest of the
    // result is not the point here.
    EXPECT_EQ(doc.Result().substr(0, 6), "UTF-8 ");
}

TEST_F(XmlFiles, TheMarkWinsOverTheDeclarationAndStaysOnSaving) {
    CodePage scope(CP_936);
    const std::string file =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"GBK\"?><r>\xE4\xB8\xAD</r>";
    XmlDoc doc;
    ASSERT_TRUE(doc.LoadFile(Write("m.xml", file).c_str()));
    // The bytes are decoded as UTF-8 although the declaration says GBK, and the declaration itself
    // is not rewritten to match.
    EXPECT_EQ(doc.Text(), "<?xml version=\"1.0\" encoding=\"GBK\"?><r>\xD6\xD0</r>");
    const std::string saved = dir / "m2.xml";
    ASSERT_TRUE(doc.SaveFile(saved.c_str()));
    EXPECT_EQ(qxtest::ReadFile(saved), file);
    // A save reports the file's length first and the document's after "from", the reverse of a
    // load. The 46 does not include the three bytes of the mark.
    EXPECT_EQ(doc.Result(), "UTF-8 BOM + length 46 from length 45 ");
}

// ParseText brings no mark from a file, so the declaration in the text picks the encoding. The
// text handed in is in the ANSI code page, here 936, which is why the GBK save needs no conversion
// and reports a single length.
TEST_F(XmlFiles, SavingANewDocumentInItsDeclaredEncoding) {
    CodePage scope(CP_936);
    XmlDoc doc;
    const std::string gbk = "<?xml version=\"1.0\" encoding=\"GBK\"?><r>\xD6\xD0</r>";
    ASSERT_TRUE(doc.ParseText(gbk));
    ASSERT_TRUE(doc.SaveFile((dir / "g.xml").c_str()));
    EXPECT_EQ(qxtest::ReadFile(dir / "g.xml"), gbk);
    EXPECT_EQ(doc.Result(), "GBK length 45 ");
    // Without a declaration it goes out as UTF-8; a declared UTF-16 as UTF-16 with its mark.
    ASSERT_TRUE(doc.ParseText("<r>\xD6\xD0</r>"));
    ASSERT_TRUE(doc.SaveFile((dir / "u.xml").c_str()));
    EXPECT_EQ(qxtest::ReadFile(dir / "u.xml"), "<r>\xE4\xB8\xAD</r>");
    EXPECT_EQ(doc.Result(), "UTF-8 length 10 from length 9 ");
    const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>";
    ASSERT_TRUE(doc.ParseText(declared));
    ASSERT_TRUE(doc.SaveFile((dir / "w.xml").c_str()));
    EXPECT_EQ(qxtest::ReadFile(dir / "w.xml"),
              "\xFF\xFE" + Utf16Le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>"));
    // Reading the file into a second document shows that the mark written by the save is enough to
    // find the encoding again.
    XmlDoc back;
    ASSERT_TRUE(back.LoadFile((dir / "w.xml").c_str()));
    EXPECT_EQ(back.Text(), declared);
}

TEST_F(XmlFiles, ForcedEncodingsAndAppending) {
    CodePage scope(CP_UTF8);
    const std::string path = Write("k.txt", "<r>\xF1</r>");  // Я in KOI8-R
    std::string text, result;
    uint32_t flags = 0;
    ASSERT_TRUE(XmlDoc::ReadFileText(path.c_str(), &text, &result, &flags, "koi8-r"));
    EXPECT_EQ(text, "<r>\xD0\xAF</r>");
    EXPECT_EQ(result, "UTF-8 forced koi8-r length 8 to length 9 ");
    // EBCDIC declares nothing a scan could read: only forcing reads it.
    ASSERT_TRUE(XmlDoc::ReadFileText(Write("e.txt", "\x4C\x99\x6E").c_str(), &text, &result,
                                     nullptr, "ebcdic-cp-us"));
    // In EBCDIC 4C, 99 and 6E are '<', 'r' and '>'.
    EXPECT_EQ(text, "<r>");

    // UTF-16 without its mark reads when forced, and leaves the flags that save it with one.
    const std::string wide = Write("w16.xml", Utf16Le(u"<r>中</r>"));
    // Cleared so that the check below sees just the flags set by this read.
    flags = 0;
    ASSERT_TRUE(XmlDoc::ReadFileText(wide.c_str(), &text, &result, &flags, "utf-16"));
    EXPECT_EQ(text, "<r>\xE4\xB8\xAD</r>");
    EXPECT_EQ(result, "UTF-8 forced utf-16 length 8 to 10 bytes ");
    EXPECT_EQ(flags, XmlDocFlag::Utf16Le);

    // Appending leaves the bytes already there as they are: the KOI8-R byte F1 stays in front of
    // the new text. The mode flag is cleared by the call, so the flags end at 0.
    flags = XmlDocFlag::ModeAppend;
    ASSERT_TRUE(XmlDoc::WriteFileText(path.c_str(), "<s/>", &result, &flags, nullptr));
    EXPECT_EQ(qxtest::ReadFile(path), "<r>\xF1</r><s/>");
    EXPECT_EQ(flags, 0u);
    // A mark goes only at the start of an empty file.
    flags = XmlDocFlag::ModeAppend | XmlDocFlag::Utf8Bom;
    ASSERT_TRUE(XmlDoc::WriteFileText((dir / "new.txt").c_str(), "<a/>", &result, &flags, nullptr));
    EXPECT_EQ(flags, XmlDocFlag::Utf8Bom);  // the mode goes with the close
    // The mode has to be set again for a second append. The Utf8Bom flag is still set too, yet no
    // second mark appears between <a/> and <b/>, because the file is no longer empty.
    flags |= XmlDocFlag::ModeAppend;
    ASSERT_TRUE(XmlDoc::WriteFileText((dir / "new.txt").c_str(), "<b/>", &result, &flags, nullptr));
    EXPECT_EQ(qxtest::ReadFile(dir / "new.txt"), "\xEF\xBB\xBF<a/><b/>");
}

TEST_F(XmlFiles, FilesThatCannotBeReadOrWrittenSayWhyAndLeaveTheDocument) {
    qxtest::MakeDirs(dir / "folder");
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText("<r><a/></r>"));
    // Sets a position, so that the loop can check that a failed load keeps the current element as
    // well as the text and the index.
    ASSERT_TRUE(doc.FindElement("r"));
    struct Case {
        std::string path;
        const char* text;
    };
    const Case cases[] = {
        {dir / "missing/folder/x.xml", "The system cannot find the path specified."},
        {dir / "folder", "Access is denied."},
        {dir / "absent.xml", "The system cannot find the file specified."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(doc.LoadFile(c.path.c_str())) << c.path;
        EXPECT_EQ(doc.Result(), c.text) << c.path;
        EXPECT_EQ(doc.Text(), "<r><a/></r>");
        EXPECT_EQ(XmlCheckIndex(doc), "");
        EXPECT_EQ(doc.TagName(doc.Element()), "r");
    }
    // The absent file is left out here: its folder exists, so a save would simply create it. The
    // first two paths fail for writing with the same texts as for reading.
    for (const Case& c : {cases[0], cases[1]}) {
        EXPECT_FALSE(doc.SaveFile(c.path.c_str())) << c.path;
        EXPECT_EQ(doc.Result(), c.text) << c.path;
    }
    // On Linux /dev/full can be opened but refuses the data with a "no space" error. The encoding
    // piece is therefore already in the result when the error text is added.
    EXPECT_FALSE(doc.SaveFile("/dev/full"));
    EXPECT_EQ(doc.Result(), "UTF-8 The system cannot write to the specified device.");
    // A page that has no converter here fails the read, and the document stays.
    EXPECT_FALSE(doc.LoadFile(
        Write("mac.xml", "<?xml version=\"1.0\" encoding=\"x-mac-japanese\"?><r/>").c_str()));
    EXPECT_EQ(doc.Result(), "x-mac-japanese The parameter is incorrect.");
    EXPECT_EQ(doc.Text(), "<r><a/></r>");
}

// With the root set to the temporary folder, D:\docs\r.xml lands in d/docs/r.xml below it: the
// drive letter becomes a lower-case folder and backslashes become slashes. The load uses the other
// spelling of the same path and must reach the same file.
TEST_F(XmlFiles, DriveLettersMapAsForEveryOtherFile) {
    qxtest::ScopedEnv root("QX_DRIVE_ROOT", dir.path().c_str());
    // Must come before the save, which does not create missing folders.
    qxtest::MakeDirs(dir / "d/docs");
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText("<r/>"));
    ASSERT_TRUE(doc.SaveFile("D:\\docs\\r.xml"));
    EXPECT_EQ(qxtest::ReadFile(dir / "d/docs/r.xml"), "<r/>");
    ASSERT_TRUE(doc.LoadFile("d:/docs/r.xml"));
}

TEST(LastSystemErrorText, TheFirstLineOfTheSystemsTextAndNothingForAnUnknownCode) {
    // The text is made from the calling thread's last error, so nothing that could change that
    // error may stand between setting it and asking for the text.
    SetLastError(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(XmlDoc::LastSystemErrorText(),
              "The process cannot access the file because it is being used by another process.");
    SetLastError(0xDEAD);
    EXPECT_EQ(XmlDoc::LastSystemErrorText(), "");
}

}  // namespace
