/*
 * Builds error records from a constant table that pairs each number with its message. Ora finds
 * the text, puts the number in front, fills the placeholder with the argument and closes the
 * message with a line break. The record owns its finished string, so it does not depend on the
 * argument passed in.
 */
#include "tests/oci_standin/diagnostics.h"

#include <cstdio>
#include <string_view>

namespace standin {

namespace {

// The view points at a string literal, which lives as long as the program.
struct Text {
    sb4 code;
    std::string_view text;
};

// The order of entries does not matter to the search. A text may hold one %s at most, since Ora
// fills only the first.
constexpr Text kTexts[] = {
    {kUniqueViolated, "unique constraint (%s) violated"},
    {kResourceBusy, "resource busy and acquire with NOWAIT specified or timeout expired"},
    {kInternal, "internal error code, arguments: [%s]"},
    {kInvalidStatement, "invalid SQL statement"},
    {kInvalidIdentifier, "\"%s\": invalid identifier"},
    {kInvalidCharacter, "invalid character"},
    {kInconsistentTypes, "inconsistent datatypes: %s"},
    {kNoSuchTable, "table or view does not exist"},
    {kNameInUse, "name is already used by an existing object"},
    {kNullPassword, "null password given; logon denied"},
    {kNotInSelectList, "variable not in select list"},
    {kNotAllBound, "not all variables bound"},
    {kLogonDenied, "invalid username/password; logon denied"},
    {kIllegalVariable, "illegal variable name/number"},
    {kCannotInsertNull, "cannot insert NULL into (%s)"},
    {kNoDataFound, "no data found"},
    {kFetchedNull, "fetched column value is NULL"},
    {kFetchedTruncated, "fetched column value was truncated"},
    {kIntegerOverflow, "converting column overflows integer datatype"},
    {kNumericOverflow, "numeric overflow"},
    {kInvalidNumber, "invalid number"},
    {kDayNotValid, "date not valid for month specified"},
    {kNotValidMonth, "not a valid month"},
    {kHourRange, "hour must be between 0 and 23"},
    {kMinuteRange, "minutes must be between 0 and 59"},
    {kSecondRange, "seconds must be between 0 and 59"},
    {kLiteralFormat, "literal does not match format string"},
    {kCheckViolated, "check constraint (%s) violated"},
    {kParentKeyMissing, "integrity constraint violated - parent key not found"},
    {kUnimplemented, "unimplemented feature"},
    {kNotConnected, "not connected to ORACLE"},
    {kValueError, "PL/SQL: numeric or value error: %s"},
    {kUnresolvedService, "TNS:could not resolve the connect identifier specified"},
    {kBadNlsEnvironment, "Cannot access NLS data files or invalid environment specified"},
    {kOverflow, "overflow error"},
    {kInvalidNumberArgument, "argument [%s] is an invalid or uninitialized number"},
    {kAlreadyConnected, "already connected to a server"},
    {kAlreadyAuthenticated, "user already authenticated"},
    {kIllegalAttribute, "illegal attribute type"},
    {kNeedAttach, "need explicit attach before authenticating a user"},
    {kZeroIterations, "zero iteration count"},
    {kNoDescriptor, "no descriptor for this position"},
    {kNotPrepared, "statement handle not prepared"},
    {kNotExecuted, "statement handle not executed"},
    {kCompilationError, "success with compilation error"},
    {kTruncationOrNull, "A Truncation or null fetch error occurred"},
    {kInvalidStatementLength, "invalid length specified for statement"},
    {kDefineNotDone, "define not done before fetch or execute and fetch"},
    {kInvalidFetch, "invalid fetch operation"},
    {kPasswordExpiresSoon, "the password will expire within %s days"},
};

}  // namespace

// Ora(kUniqueViolated, "T.ID") gives "ORA-00001: unique constraint (T.ID) violated" and a line
// break. An argument for a text without %s is dropped.
ErrorRecord Ora(sb4 code, const std::string& argument) {
    // Stays in place for a number that has no entry in the table.
    std::string_view text = "unknown error";
    for (const Text& entry : kTexts)
        if (entry.code == code) text = entry.text;
    char head[16];
    // Five digits make 11 characters, as in "ORA-00942: ", which leaves room for the terminator.
    std::snprintf(head, sizeof head, "ORA-%05d: ", code);
    std::string message = head;
    // The text is split by hand and not used as a format, so a percent sign inside the argument is
    // copied as it stands.
    const size_t at = text.find("%s");
    if (at == std::string_view::npos) {
        message += text;
    } else {
        message += text.substr(0, at);
        message += argument;
        message += text.substr(at + 2);
    }
    message += '\n';
    // The leading true marks the record as set, which is what callers test to tell an error from
    // success.
    return {true, code, message};
}

}  // namespace standin
