/*
 * Runs registry scripts and type library registrations against a registry file in a temporary
 * folder and compares the tree they leave with an expected one. The fixture points the registry at
 * that file before a test and calls QxRegUseFile with null afterwards. A test seeds keys with
 * CreateWithValue where it needs them, runs the code in the registering or unregistering
 * direction, then flattens a root into lines of text through Dump, Collect and Show. Expected
 * lists use the same text form and the same sorting, so enumeration order has no effect. Scripts
 * that must change nothing are checked against the file's bytes or a dump taken beforehand.
 */
#include "platform/com/registrar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace {

using Lines = std::vector<std::string>;

// ComponentKeys lists what this script must produce, so the two have to change together. Names are
// compared as exact text, including the mixed case of the GUID digits. The leading tabs and the
// quoted or bare names are part of the test input for the parser.
constexpr const char* kComponentScript = R"(HKCR
{
	QuorvixDb.QXDb.45 = s 'QXDb Class'
	{
		CLSID = s '{D6031C42-FF31-49a0-9B3F-89D504D523EC}'
	}
	QuorvixDb.QXDb = s 'QXDb Class'
	{
		CLSID = s '{D6031C42-FF31-49a0-9B3F-89D504D523EC}'
		CurVer = s 'QuorvixDb.QXDb.45'
	}
	NoRemove CLSID
	{
		ForceRemove {D6031C42-FF31-49a0-9B3F-89D504D523EC} = s 'QXDb Class'
		{
			ProgID = s 'QuorvixDb.QXDb.45'
			VersionIndependentProgID = s 'QuorvixDb.QXDb'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{1253F0FF-CC98-4d6d-83AA-B24166FC5F88}'
		}
	}
}
)";

constexpr const char* kModule = "/opt/quorvix/libQuorvixDb.so";
// The name goes without percent signs, while the script writes %MODULE%. The path then turns up as
// the default value of InprocServer32.
const std::vector<std::pair<std::string, std::string>> kModuleReplacement = {{"MODULE", kModule}};

// Owns one registry handle. The ASSERT macros return from the function in the middle, and the
// destructor closes the handle on that path too. Copying is deleted because two copies would close
// the same handle twice.
class Key {
  public:
    Key() = default;
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }
    // For passing to an open or create call on an empty Key. The call overwrites the stored handle
    // without closing it first, so use it once per object.
    PHKEY out() { return &key_; }

  private:
    HKEY key_ = nullptr;
};

// Gives a value a short type tag and readable data, so one string comparison checks both type and
// content. A DWORD stored as 1f 00 00 00 becomes "d:31". Types without a case here fall through to
// the type number and hex, as in "type3:00ff7a".
std::string Show(DWORD type, const std::string& bytes) {
    auto hex = [](const std::string& b) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        // The unsigned loop variable matters: a byte such as 0xff held in a signed char would be
        // negative, and the shift would give a negative index. 0x7A gives digits[7] and
        // digits[10], so "7a".
        for (unsigned char c : b) {
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
        return out;
    };
    auto text = [](std::string b) {
        // A string value must be stored with its closing NUL. One without it gets a suffix that no
        // expected line contains, so the comparison fails visibly.
        if (b.empty() || b.back() != '\0') return b + "(unterminated)";
        b.pop_back();
        // Just the last NUL was dropped, so the others show up as bars. The multi-string "one",
        // NUL, "two", NUL, NUL reads "one|two|", where the final bar proves the list has its own
        // terminator.
        std::replace(b.begin(), b.end(), '\0', '|');
        return b;
    };
    switch (type) {
        case REG_SZ:
            return "s:" + text(bytes);
        case REG_EXPAND_SZ:
            return "e:" + text(bytes);
        case REG_MULTI_SZ:
            return "m:" + text(bytes);
        case REG_DWORD:
            // A DWORD of any other length leaves the switch and is printed as hex, so a wrong size
            // can't pass for a number.
            if (bytes.size() == 4) {
                DWORD v = 0;
                // The bytes are stored lowest first, so the loop starts at the highest one and
                // shifts it up. 07 00 00 00 gives 7 whatever the byte order of the host.
                for (int i = 3; i >= 0; --i)
                    v = v << 8 | static_cast<unsigned char>(bytes[i]);
                return "d:" + std::to_string(v);
            }
            break;
    }
    return "type" + std::to_string(type) + ":" + hex(bytes);
}

// Every key below path as its path, and every value as "path [name] type:text", sorted.
void Collect(HKEY root, const std::string& path, Lines* lines) {
    Key key;
    // ASSERT needs a function returning void, hence the lines parameter. A failure here ends this
    // level of the recursion alone: the callers carry on, but the test is marked as failed.
    ASSERT_EQ(RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.out()), ERROR_SUCCESS) << path;
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        char name[512];
        // Goes in as the size of the buffer and comes back as the length of the name without its
        // NUL, so it has to be set again on each pass.
        DWORD cch = sizeof name;
        const LONG rc = RegEnumKeyExA(key.get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        subkeys.emplace_back(name, cch);
    }
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD cch = sizeof name;
        std::string data(4096, '\0');
        // Also both input and output: the room available, then the bytes stored. The substr below
        // cuts the buffer to that count, which keeps the stored NUL that Show looks for. A value
        // larger than the buffer fails the assert instead of being cut short.
        DWORD cb = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG rc = RegEnumValueA(key.get(), i, name, &cch, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &cb);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        lines->push_back(path + " [" + std::string(name, cch) + "] " +
                         Show(type, data.substr(0, cb)));
    }
    for (const std::string& sub : subkeys) {
        // At the root there is no leading backslash, so the result is "CLSID" and not "\CLSID".
        const std::string subPath = path.empty() ? sub : path + "\\" + sub;
        // A key is listed by its parent, so the key a dump starts from has no line of its own,
        // though its values do. A dump of "Software\Quorvix" therefore begins with
        // "Software\Quorvix [] s:default".
        lines->push_back(subPath);
        Collect(root, subPath, lines);
    }
}

// If path can't be opened, the test is marked as failed and the list comes back empty.
Lines Dump(HKEY root, const std::string& path = "") {
    Lines lines;
    Collect(root, path, &lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

Lines Sorted(Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A null name creates the key alone, while an empty name writes the default value. Missing parents
// are created on the way, and a key that exists keeps its other content, so calls can be stacked
// on one path. The size includes the closing NUL, which Show expects.
void CreateWithValue(HKEY root, const char* path, const char* name, const std::string& text) {
    Key key;
    ASSERT_EQ(
        RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), nullptr),
        ERROR_SUCCESS);
    if (name != nullptr) {
        ASSERT_EQ(
            RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
    }
}

// What a new registry file holds under HKEY_CLASSES_ROOT before a script has run. ComponentKeys
// repeats these three names because a dump of the root contains them too.
const Lines kFreshClassesRoot = {"CLSID", "Interface", "TypeLib"};

const std::string kClsid = "CLSID\\{D6031C42-FF31-49a0-9B3F-89D504D523EC}";

// The expected dump after registration. Programmable has a key line but no value line, since the
// script gives it no value. An unwanted empty default value would add a line and fail the
// comparison.
Lines ComponentKeys() {
    return Sorted({
        "CLSID",
        kClsid,
        kClsid + " [] s:QXDb Class",
        kClsid + "\\InprocServer32",
        kClsid + "\\InprocServer32 [] s:" + kModule,
        kClsid + "\\InprocServer32 [ThreadingModel] s:Both",
        kClsid + "\\ProgID",
        kClsid + "\\ProgID [] s:QuorvixDb.QXDb.45",
        kClsid + "\\Programmable",
        kClsid + "\\TypeLib",
        kClsid + "\\TypeLib [] s:{1253F0FF-CC98-4d6d-83AA-B24166FC5F88}",
        kClsid + "\\VersionIndependentProgID",
        kClsid + "\\VersionIndependentProgID [] s:QuorvixDb.QXDb",
        "Interface",
        "QuorvixDb.QXDb",
        "QuorvixDb.QXDb [] s:QXDb Class",
        "QuorvixDb.QXDb\\CLSID",
        "QuorvixDb.QXDb\\CLSID [] s:{D6031C42-FF31-49a0-9B3F-89D504D523EC}",
        "QuorvixDb.QXDb\\CurVer",
        "QuorvixDb.QXDb\\CurVer [] s:QuorvixDb.QXDb.45",
        "QuorvixDb.QXDb.45",
        "QuorvixDb.QXDb.45 [] s:QXDb Class",
        "QuorvixDb.QXDb.45\\CLSID",
        "QuorvixDb.QXDb.45\\CLSID [] s:{D6031C42-FF31-49a0-9B3F-89D504D523EC}",
        "TypeLib",
    });
}

class Registrar : public ::testing::Test {
  protected:
    void SetUp() override { QxRegUseFile(file_.c_str()); }
    void TearDown() override { QxRegUseFile(nullptr); }

    // Without replacements a %NAME% in the script is an error, so scripts that use one must pass
    // the list.
    HRESULT Run(const std::string& script, bool registering,
                const std::vector<std::pair<std::string, std::string>>& replacements = {}) {
        return qx::RunRegistryScript(script, registering, replacements);
    }

    // Must stay above file_, whose initialiser uses it. TearDown runs before either member is
    // destroyed.
    qxtest::TempDir dir_;
    std::string file_ = dir_ / "registry";
};

TEST_F(Registrar, ComponentScriptRegistersAndUnregistersExactly) {
    ASSERT_EQ(Dump(HKEY_CLASSES_ROOT), kFreshClassesRoot);
    ASSERT_EQ(Run(kComponentScript, true, kModuleReplacement), S_OK);
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT), ComponentKeys());

    // Another class under CLSID, and a subkey the script never names under a ProgID.
    CreateWithValue(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}", "",
                    "Other Class");
    // QuorvixDb.QXDb is a plain key, so unregistration removes its whole tree, including this
    // subkey. CLSID is marked NoRemove and keeps the foreign class.
    CreateWithValue(HKEY_CLASSES_ROOT, "QuorvixDb.QXDb\\Extra", "", "x");
    ASSERT_EQ(Run(kComponentScript, false, kModuleReplacement), S_OK);
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT),
              Sorted({"CLSID", "CLSID\\{11111111-2222-3333-4444-555555555555}",
                      "CLSID\\{11111111-2222-3333-4444-555555555555} [] s:Other Class", "Interface",
                      "TypeLib"}));

    // Nothing left to remove is not an error.
    EXPECT_EQ(Run(kComponentScript, false, kModuleReplacement), S_OK);
}

TEST_F(Registrar, ForceRemoveWipesStaleContentOnReRegistration) {
    ASSERT_EQ(Run(kComponentScript, true, kModuleReplacement), S_OK);
    // These three leftovers lie at or below the class key, which ForceRemove deletes with its tree
    // before building it again. The last one gives Programmable a default value, which must be
    // gone as well.
    CreateWithValue(HKEY_CLASSES_ROOT, (kClsid + "\\InprocServer32\\Stale").c_str(), "v", "old");
    CreateWithValue(HKEY_CLASSES_ROOT, kClsid.c_str(), "StaleValue", "old");
    CreateWithValue(HKEY_CLASSES_ROOT, (kClsid + "\\Programmable").c_str(), "", "old");
    // Plain keys are opened, not recreated: what they hold besides the script's values stays.
    CreateWithValue(HKEY_CLASSES_ROOT, "QuorvixDb.QXDb\\Kept", nullptr, "");

    ASSERT_EQ(Run(kComponentScript, true, kModuleReplacement), S_OK);
    Lines expected = ComponentKeys();
    expected.push_back("QuorvixDb.QXDb\\Kept");
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT), Sorted(expected));
}

TEST_F(Registrar, NoRemoveKeysStayAndLoseOnlyWhatTheScriptWrote) {
    CreateWithValue(HKEY_CURRENT_USER, "Software\\Quorvix", "Owner", "someone else");
    CreateWithValue(HKEY_CURRENT_USER, "Software\\Quorvix\\Theirs", nullptr, "");
    // Missing doesn't exist yet, and NoRemove creates it on registration. Unregistration takes its
    // value Gone but leaves the empty key. Child is a plain key and goes together with Grandchild.
    const std::string script = R"(HKEY_CURRENT_USER {
        NoRemove Software {
            NoRemove Quorvix = s 'default'
            {
                val Mode = d 7
                Child = s 'c' { Grandchild }
                NoRemove Missing { val Gone = s 'g' }
            }
        }
    })";
    ASSERT_EQ(Run(script, true), S_OK);
    // Owner and Theirs were there first and the script doesn't name them, so they have to appear
    // both here and in the dump after unregistration.
    EXPECT_EQ(Dump(HKEY_CURRENT_USER, "Software\\Quorvix"),
              Sorted({"Software\\Quorvix [] s:default", "Software\\Quorvix [Mode] d:7",
                      "Software\\Quorvix [Owner] s:someone else", "Software\\Quorvix\\Child",
                      "Software\\Quorvix\\Child [] s:c", "Software\\Quorvix\\Child\\Grandchild",
                      "Software\\Quorvix\\Missing", "Software\\Quorvix\\Missing [Gone] s:g",
                      "Software\\Quorvix\\Theirs"}));

    ASSERT_EQ(Run(script, false), S_OK);
    // The default value of a kept key stays with it; named values and plain keys go.
    EXPECT_EQ(Dump(HKEY_CURRENT_USER, "Software\\Quorvix"),
              Sorted({"Software\\Quorvix [] s:default", "Software\\Quorvix [Owner] s:someone else",
                      "Software\\Quorvix\\Missing", "Software\\Quorvix\\Theirs"}));
}

TEST_F(Registrar, DeleteRemovesOnRegistrationOnly) {
    CreateWithValue(HKEY_CURRENT_USER, "Software\\Old\\Deep\\Deeper", "v", "x");
    // Old is deleted with everything below it, although the script names just the top key.
    // NeverThere shows that deleting an absent key doesn't fail the script.
    const std::string script = R"(HKCU {
        NoRemove Software {
            Delete Old
            Delete NeverThere
            New = s 'n'
        }
    })";
    ASSERT_EQ(Run(script, true), S_OK);
    EXPECT_EQ(Dump(HKEY_CURRENT_USER, "Software"),
              Sorted({"Software\\New", "Software\\New [] s:n"}));

    // Registration removed this key, so it is put back to give the unregistering run something
    // that Delete must leave alone. New, a plain key, does go.
    CreateWithValue(HKEY_CURRENT_USER, "Software\\Old", nullptr, "");
    ASSERT_EQ(Run(script, false), S_OK);
    EXPECT_EQ(Dump(HKEY_CURRENT_USER, "Software"), Lines{"Software\\Old"});
}

TEST_F(Registrar, ValueTypesAndQuoting) {
    // Inside a quoted text two quotes stand for one, and %% stands for a single percent sign. The
    // raw string keeps \0 as a backslash and a zero, so it is the script parser that turns it into
    // a separator. 4294967295 is the largest value a DWORD can hold.
    const std::string script = R"(HKLM { NoRemove SOFTWARE { ForceRemove Types {
        val Str = s 'it''s {braced} = ok'
        val Expand = e '%%PATH%%;x'
        val Dec = d '4294967295'
        val Hex = d 0x1F
        val Bin = b '00ff7A'
        val EmptyBin = b ''
        val Multi = m 'one\0two'
        val Bare = s word
        'Key With Spaces {x}' = s ''
    } } })";
    ASSERT_EQ(Run(script, true), S_OK);
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, "SOFTWARE\\Types"),
              Sorted({
                  "SOFTWARE\\Types [Str] s:it's {braced} = ok",
                  "SOFTWARE\\Types [Expand] e:%PATH%;x",
                  "SOFTWARE\\Types [Dec] d:4294967295",
                  "SOFTWARE\\Types [Hex] d:31",
                  "SOFTWARE\\Types [Bin] type3:00ff7a",
                  "SOFTWARE\\Types [EmptyBin] type3:",
                  "SOFTWARE\\Types [Multi] m:one|two|",
                  "SOFTWARE\\Types [Bare] s:word",
                  "SOFTWARE\\Types\\Key With Spaces {x}",
                  "SOFTWARE\\Types\\Key With Spaces {x} [] s:",
              }));
    ASSERT_EQ(Run(script, false), S_OK);
    // Types goes with its values and subkey, while SOFTWARE stays because of NoRemove.
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE), Lines{"SOFTWARE"});
}

TEST_F(Registrar, ReplacementsFillNamesAndValuesAsTheyAre) {
    const std::string script = R"(HKCU { NoRemove Software {
        %APP%.%Ver% = s '%MODULE%, 1'
        { val Path = s %module% }
    } })";
    // Names match whatever their case: "Module" serves both %MODULE% and %module%, and "ver"
    // serves %Ver%. The inserted text isn't parsed again, so its quote, spaces and braces arrive
    // unchanged even where the script uses no quotes. %APP%.%Ver% becomes the key name
    // "Quorvix.45".
    const std::vector<std::pair<std::string, std::string>> replacements = {
        {"Module", "/opt/it's here {1}"}, {"APP", "Quorvix"}, {"ver", "45"}};
    ASSERT_EQ(Run(script, true, replacements), S_OK);
    EXPECT_EQ(Dump(HKEY_CURRENT_USER, "Software"),
              Sorted({"Software\\Quorvix.45", "Software\\Quorvix.45 [] s:/opt/it's here {1}, 1",
                      "Software\\Quorvix.45 [Path] s:/opt/it's here {1}"}));
}

// Each case fails to parse, so the registry file keeps every byte.
TEST_F(Registrar, MalformedScriptsWriteNothing) {
    // Gives the file some content, so that a rewrite or a truncation would show in the byte
    // comparison.
    CreateWithValue(HKEY_CURRENT_USER, "Software\\Seed", "v", "x");
    const std::string before = qxtest::ReadFile(file_);
    // The whole script has to be parsed before the first write. In the case with HKXX the HKCR
    // block is valid, and code that wrote while parsing would already have created A there.
    // 4294967296 is one more than the largest number ValueTypesAndQuoting accepts.
    const char* const cases[] = {
        "HKCU { NoRemove Software { A = s 'a' }",      // block left open
        "HKCU { NoRemove Software { A = s 'a' } } }",  // stray brace
        "HKCR { A = s 'a' } HKXX { B }",               // unknown root, after a good one
        "HKCU = s 'x' { }",                            // value on a root
        "HKCU { val V = s 'x' }",                      // named value on a root
        "HKCU { A = 'no type' }",                      // missing type
        "HKCU { A = x 'bad type' }",                   // unknown type
        "HKCU { A = s }",                              // missing text
        "HKCU { A = d 'ten' }",                        // not a number
        "HKCU { A = d 4294967296 }",                   // too large for a DWORD
        "HKCU { A = d 0x }",                           // hex without digits
        "HKCU { A = b '0ff' }",                        // odd hex digits
        "HKCU { A = b 'zz' }",                         // not hex
        "HKCU { A = s 'unterminated }",                // open quote
        "HKCU { A { val V } }",                        // val without value
        "HKCU { A { val V = s 'x' { } } }",            // val with a block
        "HKCU { Delete A = s 'x' }",                   // Delete with a value
        "HKCU { Delete A { B } }",                     // Delete with a block
        "HKCU { 'Soft\\ware' }",                       // backslash in a name
        "HKCU { '' }",                                 // empty name
        "HKCU { A = s '%UNKNOWN%' }",                  // unknown replacement
        "HKCU { A = s '50% off' }",                    // lone percent
        "HKCU { = s 'x' }",                            // no name
        "HKCU { NoRemove }",                           // modifier without a name
    };
    for (const char* script : cases) {
        EXPECT_EQ(Run(script, true), E_FAIL) << script;
        // Unregistration must reject the same scripts, even where the broken part is a value it
        // would have no need to write.
        EXPECT_EQ(Run(script, false), E_FAIL) << script;
        EXPECT_EQ(qxtest::ReadFile(file_), before) << script;
    }
    // An embedded NUL cannot hide the rest of the script.
    EXPECT_EQ(Run(std::string("HKCU { A }\0 HKCU {", 18), true), E_FAIL);
    // The length of 18 above counts ten characters, the NUL and seven more. Built from the bare
    // literal, the string would end at the NUL and leave "HKCU { A }", which is valid.
    EXPECT_EQ(qxtest::ReadFile(file_), before);
    // Empty is a valid script with nothing in it.
    EXPECT_EQ(Run("  \n", true), S_OK);
}

TEST_F(Registrar, FailureHalfwayPutsEverythingBack) {
    // A ProgID that already has a value, a class key that ForceRemove deletes first, a key that
    // Delete removes, and last a key that refuses new subkeys.
    CreateWithValue(HKEY_CLASSES_ROOT, "QuorvixDb.QXDb", "", "Old Class");
    CreateWithValue(HKEY_CLASSES_ROOT, (kClsid + "\\Old").c_str(), "v", "kept");
    // The previous call already created this key as the parent of Old. Now it also has a default
    // value, so the rollback must restore both a value and a subkey.
    CreateWithValue(HKEY_CLASSES_ROOT, kClsid.c_str(), "", "Old Class");
    CreateWithValue(HKEY_CLASSES_ROOT, "Victim\\Inner", "v", "kept too");
    ASSERT_EQ(QxRegSetKeyFlags(HKEY_CLASSES_ROOT, "Locked", QX_REG_DENY_CREATE), ERROR_SUCCESS);
    // Taken after the flag is set, so any trace that call leaves in the tree is in both dumps.
    const Lines before = Dump(HKEY_CLASSES_ROOT);
    // Locked has to come last. By then the run has replaced a default value, added CurVer, wiped
    // and rebuilt the class key and deleted Victim, so the comparison covers the undoing of each
    // of these changes.
    const std::string script = R"(HKCR {
        QuorvixDb.QXDb = s 'QXDb Class' { CurVer = s 'QuorvixDb.QXDb.45' }
        NoRemove CLSID {
            ForceRemove {D6031C42-FF31-49a0-9B3F-89D504D523EC} = s 'QXDb Class'
            { InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Both' } }
        }
        Delete Victim
        NoRemove Locked { Child = s 'refused' }
    })";

    // The registry's own error comes through as an HRESULT. E_FAIL would mean the script didn't
    // parse, and the rollback would not have been tested.
    EXPECT_EQ(Run(script, true, kModuleReplacement), E_ACCESSDENIED);
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT), before);
}

TEST_F(Registrar, FailedUnregistrationReportsTheRegistryError) {
    ASSERT_EQ(Run(kComponentScript, true, kModuleReplacement), S_OK);
    // ProgID lies inside the class key, so removing that tree runs into a key that refuses to be
    // opened. A missing key is fine on unregistration, but a refused one must be reported.
    ASSERT_EQ(QxRegSetKeyFlags(HKEY_CLASSES_ROOT, (kClsid + "\\ProgID").c_str(), QX_REG_DENY_OPEN),
              ERROR_SUCCESS);
    EXPECT_EQ(Run(kComponentScript, false, kModuleReplacement), E_ACCESSDENIED);
}

// Under code page 936 a trail byte may be 0x5C ("\"): 乗 is 81 5C, and is no separator.
TEST_F(Registrar, DoubleByteNamesUnder936) {
    QxSetAnsiCodePage(936);
    // Three bytes but two characters. Code that looked at single bytes would take the last one for
    // a backslash, which is rejected in a name. In the value the same byte stands right before the
    // closing quote.
    const std::string name = "A\x81\x5c";
    const std::string script = "HKCU { NoRemove Software { " + name + " = s '" + name + "' } }";
    // EXPECT lets the test run on after a failure. An ASSERT would return at once and skip the
    // code page call at the end, which TearDown doesn't make.
    EXPECT_EQ(Run(script, true), S_OK);
    Key key;
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\" + name).c_str(), 0, KEY_READ, key.out()),
        ERROR_SUCCESS);
    // Reading the same key under UTF-8 shows that the character was stored and not its two bytes:
    // 81 5C went in, and E4 B9 97 must come out.
    QxSetAnsiCodePage(65001);
    const std::string utf8 = "A\xe4\xb9\x97";
    EXPECT_EQ(Dump(HKEY_CURRENT_USER, "Software"),
              Sorted({"Software\\" + utf8, "Software\\" + utf8 + " [] s:" + utf8}));
    QxSetAnsiCodePage(0);
}

TEST_F(Registrar, TypeLibraryKeys) {
    qx::TypeLibRegistration lib{
        qx::GuidLiteral("{1253F0FF-CC98-4D6D-83AA-B24166FC5F88}"),
        1,
        0,
        "QuorvixDb 1.0 Type Library",
        "/opt/quorvix/libQuorvixDb.so",
        "/opt/quorvix",
        {{qx::GuidLiteral("{0C7B6F43-1111-4A8B-9C3D-2E4F5A6B7C8D}"), "IQXDb"},
         {qx::GuidLiteral("{0C7B6F43-2222-4A8B-9C3D-2E4F5A6B7C8D}"), "IQXField"}}};
    const std::string libKey = "TypeLib\\{1253F0FF-CC98-4D6D-83AA-B24166FC5F88}";
    // The nine lines expected for one interface. Its TypeLib subkey points back to the library,
    // and Version names the library version it belongs to.
    auto interfaceLines = [](const std::string& iid, const std::string& name) {
        const std::string key = "Interface\\" + iid;
        return Lines{key,
                     key + " [] s:" + name,
                     key + "\\ProxyStubClsid",
                     key + "\\ProxyStubClsid [] s:{00020424-0000-0000-C000-000000000046}",
                     key + "\\ProxyStubClsid32",
                     key + "\\ProxyStubClsid32 [] s:{00020424-0000-0000-C000-000000000046}",
                     key + "\\TypeLib",
                     key + "\\TypeLib [] s:{1253F0FF-CC98-4D6D-83AA-B24166FC5F88}",
                     key + "\\TypeLib [Version] s:1.0"};
    };
    // A stale subkey of an interface goes on registration.
    CreateWithValue(HKEY_CLASSES_ROOT, "Interface\\{0C7B6F43-1111-4A8B-9C3D-2E4F5A6B7C8D}\\Stale",
                    nullptr, "");

    ASSERT_EQ(qx::RegisterTypeLibrary(lib), S_OK);
    // The fixed part of the tree; the loop below adds the lines of both interfaces. The version
    // key joins major and minor with a dot.
    Lines expected = {"CLSID",
                      "Interface",
                      "TypeLib",
                      libKey,
                      libKey + "\\1.0",
                      libKey + "\\1.0 [] s:QuorvixDb 1.0 Type Library",
                      libKey + "\\1.0\\0",
                      libKey + "\\1.0\\0\\win64",
                      libKey + "\\1.0\\0\\win64 [] s:/opt/quorvix/libQuorvixDb.so",
                      libKey + "\\1.0\\FLAGS",
                      libKey + "\\1.0\\FLAGS [] s:0",
                      libKey + "\\1.0\\HELPDIR",
                      libKey + "\\1.0\\HELPDIR [] s:/opt/quorvix"};
    for (const auto& [iid, name] :
         {std::pair{"{0C7B6F43-1111-4A8B-9C3D-2E4F5A6B7C8D}", "IQXDb"},
          std::pair{"{0C7B6F43-2222-4A8B-9C3D-2E4F5A6B7C8D}", "IQXField"}})
        for (const std::string& line : interfaceLines(iid, name))
            expected.push_back(line);
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT), Sorted(expected));

    // A second version beside it; the version key is hex.
    qx::TypeLibRegistration next = lib;
    next.major = 1;
    // Ten is the smallest minor number that tells the bases apart: hex gives "1.a", decimal would
    // give "1.10".
    next.minor = 10;
    // This leaves the interfaces to version 1.0, so the dump after its removal can expect them to
    // be gone.
    next.interfaces.clear();
    ASSERT_EQ(qx::RegisterTypeLibrary(next), S_OK);
    Key versionKey;
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_CLASSES_ROOT, (libKey + "\\1.a").c_str(), 0, KEY_READ, versionKey.out()),
        ERROR_SUCCESS);

    // Removing 1.0 keeps the library key for 1.a; removing 1.a then takes the library key too.
    ASSERT_EQ(qx::UnregisterTypeLibrary(lib), S_OK);
    // The name still says 1.0 because next was copied from lib and just its numbers and interfaces
    // were changed.
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT, "TypeLib"),
              Sorted({libKey, libKey + "\\1.a", libKey + "\\1.a [] s:QuorvixDb 1.0 Type Library",
                      libKey + "\\1.a\\0", libKey + "\\1.a\\0\\win64",
                      libKey + "\\1.a\\0\\win64 [] s:/opt/quorvix/libQuorvixDb.so",
                      libKey + "\\1.a\\FLAGS", libKey + "\\1.a\\FLAGS [] s:0",
                      libKey + "\\1.a\\HELPDIR", libKey + "\\1.a\\HELPDIR [] s:/opt/quorvix"}));
    // An empty list means that the Interface key still exists but holds nothing. If the key itself
    // were gone, Collect would fail to open it.
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT, "Interface"), Lines{});
    ASSERT_EQ(qx::UnregisterTypeLibrary(next), S_OK);
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT), kFreshClassesRoot);
}

}  // namespace
