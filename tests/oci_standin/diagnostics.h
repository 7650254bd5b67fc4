// Error records of the stand-in: an ORA number and its text, as OCIErrorGet hands them out,
// and the ORA texts the stand-in raises.
#pragma once

#include <string>

#include "oraclient/oci.h"

namespace standin {

struct ErrorRecord {
    bool set = false;
    sb4 code = 0;
    std::string text;  // UTF-8, "ORA-nnnnn: ..." with its final line break
};

// An ORA number with its text, the arguments filled in where the text has %s.
ErrorRecord Ora(sb4 code, const std::string& argument = {});

// The ORA numbers the stand-in uses.
enum OraCode : sb4 {
    kUniqueViolated = 1,
    kResourceBusy = 54,
    kInternal = 600,
    kInvalidStatement = 900,
    kInvalidIdentifier = 904,
    kInvalidCharacter = 911,
    kInconsistentTypes = 932,
    kNoSuchTable = 942,
    kNameInUse = 955,
    kNullPassword = 1005,
    kNotInSelectList = 1007,
    kNotAllBound = 1008,
    kLogonDenied = 1017,
    kIllegalVariable = 1036,
    kCannotInsertNull = 1400,
    kNoDataFound = 1403,
    kFetchedNull = 1405,
    kFetchedTruncated = 1406,
    kIntegerOverflow = 1455,
    kNumericOverflow = 1426,
    kInvalidNumber = 1722,
    kDayNotValid = 1839,
    kNotValidMonth = 1843,
    kHourRange = 1850,
    kMinuteRange = 1851,
    kSecondRange = 1852,
    kLiteralFormat = 1861,
    kCheckViolated = 2290,
    kParentKeyMissing = 2291,
    kUnimplemented = 3001,
    kNotConnected = 3114,
    kValueError = 6502,
    kUnresolvedService = 12154,
    kBadNlsEnvironment = 12705,
    kOverflow = 22053,
    kInvalidNumberArgument = 22060,
    kAlreadyConnected = 24309,
    kAlreadyAuthenticated = 24313,
    kIllegalAttribute = 24315,
    kNeedAttach = 24327,
    kZeroIterations = 24333,
    kNoDescriptor = 24334,
    kNotPrepared = 24337,
    kNotExecuted = 24338,
    kCompilationError = 24344,
    kTruncationOrNull = 24345,
    kInvalidStatementLength = 24373,
    kDefineNotDone = 24374,
    kInvalidFetch = 24391,
    kPasswordExpiresSoon = 28002,
};

}  // namespace standin
