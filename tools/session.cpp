// The host tool's steps, each through the object's IDispatch by name.
#include "tools/session.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/log/password_scrubber.h"
#include "platform/codepage/codepage.h"
#include "tools/hresult_words.h"
#include "tools/property_table.h"
#include "tools/table_printer.h"
#include "tools/tool_failure.h"
#include "tools/value_text.h"

namespace {

// Carries out the steps of a run by calling the component's members by name through client_, and
// turns a failed call into a thrown ToolFailure. Run picks the handler; Set and Get word their
// failures through FailByName, while the query and statement handlers use Fail, which prefers the
// component's own error text. A query follows a fixed order: Open, a first GetValues, FieldCount,
// the field names, then IsEOF, GetValues, FieldValue and MoveNext row by row, and Close at the
// end. The steps share one object, so an earlier setting shapes a later query.
constexpr LONG kTypeSqlite = 4;
constexpr LONG kTypeMySql = 5;

std::string OneOf(const std::vector<std::string_view>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The word goes before the last name only: two names give "A or B", three give "A, B or
        // C".
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

std::string UnknownName(const std::string& name) {
    std::string text = "no property named " + name;
    const std::vector<std::string_view> similar = SimilarPropertyNames(name);
    if (!similar.empty()) text += "; did you mean " + OneOf(similar) + "?";
    return text;
}

// A property's value with any password in it dropped, shown on one line.
std::string ShownProperty(const qx::Variant& value) {
    // Numbers, other non-string kinds and a null BSTR hold no text to scrub, so they take the
    // common cell format.
    if (value.vt() != VT_BSTR || value.get().bstrVal == nullptr)
        return CellText(value.get(), CellRules{});
    // The length comes from the BSTR itself, so a zero character inside the text does not cut it
    // short.
    const std::u16string_view text(value.get().bstrVal, SysStringLen(value.get().bstrVal));
    // Scrubbing comes before escaping, because escaping doubles backslashes and would alter the
    // text the scrubber searches.
    return EscapeText(qx::WideToUtf8(ScrubPasswords(text)));
}

// Why a SQLite database file cannot be used, when the file system can tell; empty otherwise.
std::string DatabaseFileProblem(const std::string& file) {
    namespace fs = std::filesystem;
    if (file.empty()) return {};  // the component says so itself
    // A Windows path (drive or backslashes) is the component's to map; nothing to tell here.
    if (file.find('\\') != std::string::npos || file.find(':') != std::string::npos) return {};
    // With an error_code these queries report failure as false instead of throwing, so a file
    // system error cannot replace the database failure being worded.
    std::error_code error;
    const fs::path path(file);
    if (fs::is_directory(path, error)) return file + " is a folder, not a database file";
    if (fs::exists(path, error))
        return access(file.c_str(), R_OK | W_OK) == 0 ? std::string()
                                                      : file + ": cannot be read and written";
    // A bare name such as data.db has no parent path, so the current folder is the one checked;
    // for db/data.db it is db.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error))
        return file + ": the folder " + folder.string() + " does not exist";
    if (access(folder.c_str(), W_OK) != 0)
        return file + ": cannot be created, the folder " + folder.string() + " is not writable";
    return {};
}

}  // namespace

void Session::Run(const Step& step) {
    switch (step.kind) {
        case Step::Kind::kSet:
            return Set(step.name, step.text);
        case Step::Kind::kGet:
            return Get(step.name);
        case Step::Kind::kOpen:
            return Open();
        case Step::Kind::kExecute:
            return Execute(step.text);
    }
}

void Session::SetPassword(const std::string& password) {
    // The message names the HRESULT only, unlike that of Set, which quotes the rejected value;
    // here that value would be the password.
    if (const HRESULT hr = client_.Put("Password", password); FAILED(hr))
        throw DatabaseFailure("cannot set the password: " + HresultWords(hr));
}

void Session::PrintListedProperties() {
    // A read that fails throws out of Get, so the listing stops at that property.
    for (const PropertyInfo& property : KnownProperties())
        if (property.listed) Get(std::string(property.name));
}

void Session::Set(const std::string& name, const std::string& value) {
    const HRESULT hr = client_.Put(name, value);
    if (SUCCEEDED(hr)) return;
    const PropertyInfo* known = FindProperty(name);
    // The component refused to convert the text, so the fault lies in the command line: exit code
    // 2, with the expected kind in words when the table knows the name.
    if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) {
        if (known != nullptr)
            throw UsageError(name + " takes " + std::string(KindWords(known->kind)) + ", not '" +
                             value + "'");
        throw UsageError(name + " does not take the value '" + value + "'");
    }
    FailByName(name, hr, true);
}

void Session::Get(const std::string& name) {
    qx::Variant value;
    // FailByName never returns, so value is filled whenever the next line runs.
    if (const HRESULT hr = client_.Get(name, &value); FAILED(hr)) FailByName(name, hr, false);
    out_ << name << "=" << ShownProperty(value) << "\n";
}

void Session::FailByName(const std::string& name, HRESULT hr, bool setting) {
    // A wrong name or a wrong use of a member ends the run with exit code 2; the remaining
    // HRESULTs count as database failures, exit code 1.
    if (hr == DISP_E_UNKNOWNNAME) throw UsageError(UnknownName(name));
    if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT)
        throw UsageError(name + (setting ? " cannot be set: it is a method or a read-only property"
                                         : " cannot be read with --get: it is a method or a "
                                           "property that takes an index"));
    throw DatabaseFailure("cannot " + std::string(setting ? "set " : "read ") + name + ": " +
                          HresultWords(hr));
}

// Returns -1, which matches neither type constant, when Type cannot be read or is no number. It
// must not report through Fail, which calls it while wording another failure.
LONG Session::TypeNumber() {
    qx::Variant type;
    if (FAILED(client_.Get("Type", &type)) ||
        FAILED(VariantChangeType(type.ptr(), &type.get(), 0, VT_I4)))
        return -1;
    return type.get().lVal;
}

std::string Session::TextOf(const std::string& property) {
    qx::Variant value;
    // A failed read, a value that is no string and an empty string all come back as empty text, so
    // callers cannot tell them apart.
    if (FAILED(client_.Get(property, &value)) || value.vt() != VT_BSTR) return {};
    return qx::WideToUtf8(
        std::u16string_view(value.get().bstrVal != nullptr ? value.get().bstrVal : u"",
                            SysStringLen(value.get().bstrVal)));
}

void Session::Fail(const std::string& call, HRESULT hr) {
    std::string text;
    // The error text is fetched before the property reads below, which go through the same client.
    // The scrubber works on wide text, hence the conversion there and back.
    for (const char c : qx::WideToUtf8(ScrubPasswords(qx::Utf8ToWide(client_.ErrorText()))))
        if (c != '\r') text += c;  // one line end, as the terminal wants it
    // Text made only of spaces and line ends shrinks to nothing here and so gets the fallback
    // wording below.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        text = call + " failed: " + HresultWords(hr) + ", and the component gave no error text";
    // Only for this type is ConnectionString a file path worth checking; a finding becomes a
    // second line under the component's text.
    if (TypeNumber() == kTypeSqlite) {
        const std::string problem = DatabaseFileProblem(TextOf("ConnectionString"));
        if (!problem.empty()) text += "\n" + problem;
    }
    throw DatabaseFailure(text);
}

void Session::Open() {
    if (TextOf("Sql").empty())
        throw UsageError(
            "Sql is empty, so --open has nothing to run; set Sql=QUERY (or Sql=- to "
            "read it from standard input) before --open");
    // These rules apply to row values only; field names are formatted with the default ones.
    const CellRules rules{.nullStringIsNull = TypeNumber() == kTypeMySql};
    if (HRESULT hr = client_.Call("Open", {}); FAILED(hr)) Fail("Open", hr);
    // Some sources build their field records at the first GetValues, even for no row.
    if (HRESULT hr = client_.Call("GetValues", {}); FAILED(hr)) Fail("GetValues", hr);
    qx::Variant count;
    if (HRESULT hr = client_.Get("FieldCount", &count); FAILED(hr)) Fail("FieldCount", hr);
    // The conversion is done in place, so a count of another numeric type is accepted and lVal is
    // valid afterwards.
    if (FAILED(VariantChangeType(count.ptr(), &count.get(), 0, VT_I4)))
        throw DatabaseFailure("FieldCount gave no number");
    const LONG columns = count.get().lVal;

    std::vector<std::string> header;
    // Fields are numbered from 0, and their names are read before any row, so an empty result
    // still gets its header.
    for (LONG i = 0; i < columns; ++i) {
        qx::Variant name;
        if (HRESULT hr = client_.Call("FieldName", {qx::Variant::Int(i)}, &name); FAILED(hr))
            Fail("FieldName", hr);
        header.push_back(CellText(name.get(), CellRules{}));
    }
    std::vector<std::vector<std::string>> rows;
    for (;;) {
        qx::Variant eof;
        if (HRESULT hr = client_.Call("IsEOF", {}, &eof); FAILED(hr)) Fail("IsEOF", hr);
        // boolVal may be read only when the variant holds a VT_BOOL; another kind would be misread
        // as an answer.
        if (eof.vt() != VT_BOOL) throw DatabaseFailure("IsEOF gave no true or false");
        // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
        if (eof.get().boolVal != VARIANT_FALSE) break;
        if (HRESULT hr = client_.Call("GetValues", {}); FAILED(hr)) Fail("GetValues", hr);
        // The reference stays good for the whole turn, since rows grows again only in the next
        // one.
        std::vector<std::string>& values = rows.emplace_back();
        for (LONG i = 0; i < columns; ++i) {
            qx::Variant value;
            if (HRESULT hr = client_.Call("FieldValue", {qx::Variant::Int(i)}, &value); FAILED(hr))
                Fail("FieldValue", hr);
            values.push_back(CellText(value.get(), rules));
        }
        // This is the loop's only step forward; without it IsEOF would be asked about the same row
        // again.
        if (HRESULT hr = client_.Call("MoveNext", {}); FAILED(hr)) Fail("MoveNext", hr);
    }
    // Printing waits until the last row is read, so a failure midway leaves no partial table, and
    // the whole result is held in memory.
    PrintTable(out_, header, rows);
    client_.Call("Close", {});
}

void Session::Execute(const std::string& statement) {
    if (HRESULT hr = client_.Call("Execute", {qx::Variant::String(qx::Utf8ToWide(statement))});
        FAILED(hr))
        Fail("Execute", hr);
    out_ << "done\n";
}
