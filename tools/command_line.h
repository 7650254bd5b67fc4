// The host tool's command line: the settings and actions in the order given, and the
// options that shape the run. Parsing checks all that needs no component; a mistake is a
// usage error that names the argument (never echoing one that may hold a password).
#pragma once

#include <string>
#include <vector>

struct Step {
    enum class Kind { kSet, kGet, kOpen, kExecute };
    Kind kind;
    std::string name;                // the property of kSet and kGet
    std::string text;                // the value of kSet, the statement of kExecute
    bool fromStandardInput = false;  // "Sql=-" or "--execute -": text comes from standard input
};

struct CommandLine {
    bool help = false;
    bool askPassword = false;
    bool registerComponent = false;
    std::string componentPath;  // --component; empty for the tool's own
    std::vector<Step> steps;

    bool HasAction() const;
    // The one step whose text comes from standard input, or null.
    Step* StandardInputStep();
};

// Throws a usage error (tool_failure.h).
CommandLine ParseCommandLine(int argc, const char* const* argv);
