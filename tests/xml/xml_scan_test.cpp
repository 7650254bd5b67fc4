// The scanner's own primitives: attribute search by name and by number, name tokens, and
// name matching with and without IgnoreCase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml_scan.h"
#include "xml/xml_types.h"

namespace {

struct AttrCase {
    const char* tag;  // the scan starts right after its first byte ('<')
    const char* name;
    int32_t index;
    bool found;
    const char* token;  // the current token after the search
    bool quoted;
};

TEST(FindAttr, FindsByNameOrNumberAndLeavesTheValueAsToken) {
    const std::vector<AttrCase> cases = {
        {"<a b c=\"1\">", "c", 0, true, "1", true},
        {"<a b c=\"1\">", "b", 0, true, "b", false},   // written without value: its name
        {"<a b \"q\" c=1>", "b", 0, true, "b", true},  // a quoted token without '='
        {"<a x>", "x", 0, true, "x", false},
        {"<a x=1/>", "x", 0, true, "1/", false},  // '/' belongs to an unquoted value
        {"<a x='>'>", "x", 0, true, ">", true},
        {"<a x=>", "x", 0, true, "", false},
        {"<a ab=1 a=2>", "a", 0, true, "2", false},
        {"<a a=1>", "a", 0, true, "1", false},  // the tag name is no attribute
        {"<a x=1>", "y", 0, false, "", false},
        {"<a x=\"1\" y='2'>", nullptr, 1, true, "y", false},
        {"<a x=\"1\" y='2'>", nullptr, 2, false, "", false},
        {"<?xml version=\"1.0\" encoding='gbk'?>", "encoding", 0, true, "gbk", true},
    };
    for (const AttrCase& c : cases) {
        XmlScan scan(c.tag, 0);
        scan.next = c.tag[1] == '?' ? 2 : 1;
        EXPECT_EQ(scan.FindAttr(c.name, c.index), c.found) << c.tag;
        if (!c.found) continue;
        EXPECT_EQ(scan.TokenText(), c.token) << c.tag;
        EXPECT_EQ((scan.flags & XmlScan::QuotedValue) != 0, c.quoted) << c.tag;
    }
}

TEST(FindAttr, NotesTheSpaceBeforeTheAttributeAndWhereANewOneGoes) {
    XmlScan scan("<a  x = \"v\" />", 0);
    scan.next = 1;
    ASSERT_TRUE(scan.FindAttr("x", 0));
    EXPECT_EQ(scan.preSpaceStart, 2);
    EXPECT_EQ(scan.preSpaceLength, 2);
    // Not found: next stands before the whitespace that precedes the end of the tag.
    XmlScan missing("<a x=\"v\"  />", 0);
    missing.next = 1;
    EXPECT_FALSE(missing.FindAttr("y", 0));
    EXPECT_EQ(missing.next, 8);
    // Names match case-blind with IgnoreCase only.
    XmlScan upper("<a X=\"1\">", 0);
    upper.next = 1;
    EXPECT_FALSE(upper.FindAttr("x", 0));
    XmlScan noCase("<a X=\"1\">", XmlDocFlag::IgnoreCase);
    noCase.next = 1;
    ASSERT_TRUE(noCase.FindAttr("x", 0));
    EXPECT_EQ(noCase.TokenText(), "1");
}

TEST(NextToken, NameTokensAndSingleDelimiters) {
    XmlScan scan("  ab=\"c d\"/>", 0);
    std::vector<std::string> tokens;
    while (scan.NextToken())
        tokens.push_back(scan.TokenText());
    EXPECT_EQ(tokens, (std::vector<std::string>{"ab", "=", "\"", "c", "d", "\"", "/", ">"}));
    EXPECT_EQ(scan.right, scan.left - 1);
    EXPECT_EQ(scan.TokenText(), "");
}

TEST(Match, TheNameMayGoOnOnlyWithAPathStepOrAnIndex) {
    XmlScan scan("<item>", 0);
    scan.next = 1;
    ASSERT_TRUE(scan.NextToken());
    for (const char* yes : {"item", "item/x", "item[2]", "item y", "item=1", "item]"})
        EXPECT_TRUE(scan.Match(yes)) << yes;
    for (const char* no : {"ite", "items", "Item", "item.x", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(scan.Match(no)) << (no ? no : "NULL");
    EXPECT_EQ(XmlScan::CompareNoCase("aBc", "AbC", 3), 0);
    EXPECT_EQ(XmlScan::CompareNoCase("a\xC3"
                                     "b",
                                     "A\xC3"
                                     "B",
                                     3),
              'b' - 'B');                                         // exact after 0xC3
    EXPECT_EQ(XmlScan::CompareNoCase("a[", "A{", 2), '[' - '{');  // no letters: no case
}

}  // namespace
