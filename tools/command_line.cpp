// Parsing the host tool's command line into its ordered steps.
#include "tools/command_line.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "tools/property_table.h"
#include "tools/tool_failure.h"

namespace {

// Turns argv into a CommandLine in one pass from left to right: options set flags, while settings,
// gets and actions are appended to steps, which keeps their order for whoever runs them. Mistakes
// throw UsageError at the argument where they are found, except a second reader of standard input,
// which is counted in the loop and judged after it. An argument that fits no form goes to
// UnknownArgument, which picks a hint and holds back text that may contain a password.
bool ContainsNoCase(std::string_view text, std::string_view part) {
    auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// An argument that may carry a password is named by its shape only.
bool MayHoldPassword(std::string_view arg) {
    // The prefix catches a password glued to its option, as in "-psecret"; the two searches catch
    // forms such as "--password=x" and "--PWD=x". A harmless argument that matches only gets a
    // less specific message.
    return arg.starts_with("-p") || ContainsNoCase(arg, "pass") || ContainsNoCase(arg, "pwd");
}

std::string Quoted(std::string_view arg) {
    return "'" + std::string(arg) + "'";
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The words for an argument that is neither an option nor NAME=VALUE, with the qxdb way of
// doing what the habits of other database clients suggest.
std::string UnknownArgument(std::string_view arg) {
    // This test has to stay first, because branches below quote the argument: "-psecret" would
    // otherwise be echoed by the one for unknown options.
    if (MayHoldPassword(arg))
        return "unknown argument (not shown: it may hold a password); a password comes from "
               "$QXDB_PASSWORD or --password, never from the command line";
    // These are exact matches, so "-uroot" passes both tests and gets the general message for
    // options.
    if (arg == "-e" || arg == "-c")
        return "unknown option " + std::string(arg) + "; run a statement with --execute STATEMENT";
    if (arg == "-u") return "unknown option -u; set the user with User=NAME";
    if (arg.starts_with("-")) return "unknown option " + Quoted(arg);
    if (EndsWith(arg, ".db") || EndsWith(arg, ".sqlite") || EndsWith(arg, ".sqlite3"))
        return "unknown argument " + Quoted(arg) +
               "; to use a SQLite file, write Type=4 ConnectionString=" + std::string(arg);
    if (arg.find(' ') != std::string_view::npos)
        return "unknown argument " + Quoted(arg) +
               "; run SQL with --execute STATEMENT, or Sql=QUERY --open for rows";
    return "unknown argument " + Quoted(arg) + "; a setting is NAME=VALUE";
}

}  // namespace

bool CommandLine::HasAction() const {
    // A get, an open and an execute count as actions; settings alone, or no steps, give false.
    return std::any_of(steps.begin(), steps.end(),
                       [](const Step& step) { return step.kind != Step::Kind::kSet; });
}

Step* CommandLine::StandardInputStep() {
    // ParseCommandLine lets at most one such step through, so the first match is the only one. The
    // pointer goes into steps and may dangle once that vector is changed.
    for (Step& step : steps)
        if (step.fromStandardInput) return &step;
    return nullptr;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    if (argc <= 1) line.help = true;
    int fromStandardInput = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument whatever it looks like and moves i past it, so "--get --open"
        // reads "--open" as the property name and the loop does not see it again.
        auto operand = [&](std::string_view what) -> std::string {
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs " + std::string(what));
            return argv[++i];
        };
        // Returns at once, so later arguments are not parsed and the check on standard input after
        // the loop is skipped.
        if (arg == "--help" || arg == "-h") {
            line.help = true;  // whatever else the line holds
            return line;
        } else if (arg == "--password") {
            line.askPassword = true;
        } else if (arg == "--register") {
            line.registerComponent = true;
        } else if (arg == "--component") {
            line.componentPath = operand("the path of a component");
        } else if (arg == "--open") {
            line.steps.push_back({Step::Kind::kOpen, {}, {}});
        } else if (arg == "--execute") {
            std::string statement = operand("a statement (or - to read it from standard input)");
            if (statement.empty())
                throw UsageError("--execute needs a statement; it got empty text");
            // A lone "-" leaves the text empty and sets the flag. Since an empty statement was
            // refused above, an execute step with empty text always waits for standard input.
            const bool fromInput = statement == "-";
            if (fromInput) statement.clear();
            fromStandardInput += fromInput ? 1 : 0;
            line.steps.push_back({Step::Kind::kExecute, {}, statement, fromInput});
        } else if (arg == "--get") {
            std::string name = operand("a property name");
            if (IsPasswordName(name)) throw UsageError("the password is never shown");
            line.steps.push_back({Step::Kind::kGet, name, {}});
        } else if (const size_t eq = arg.find('=');
                   eq != std::string_view::npos && !arg.starts_with("-")) {
            // The split is at the first '=', so a value may hold more of them:
            // "ConnectionString=Driver=x" gives the value "Driver=x".
            const std::string name(arg.substr(0, eq));
            if (name.empty()) throw UsageError("a setting needs a name before '='");
            // The message leaves the argument out, as the value after '=' may be a real password.
            if (IsPasswordName(name))
                throw UsageError(
                    "a password is never taken from the command line; set QXDB_PASSWORD or use "
                    "--password");
            const std::string value(arg.substr(eq + 1));
            // The look-up ignores case, so "sql=-" reads standard input too. For other names "-"
            // is an ordinary value, and a name the table lacks is still stored as a step.
            const PropertyInfo* property = FindProperty(name);
            const bool fromInput = value == "-" && property != nullptr && property->name == "Sql";
            fromStandardInput += fromInput ? 1 : 0;
            line.steps.push_back(
                {Step::Kind::kSet, name, fromInput ? std::string() : value, fromInput});
        } else {
            throw UsageError(UnknownArgument(arg));
        }
    }
    // Standard input can be consumed once, so two readers would leave one without text: "Sql=-
    // --execute -" counts 2 and throws.
    if (fromStandardInput > 1)
        throw UsageError(
            "only one of Sql=- and --execute - can read standard input; this command line has " +
            std::to_string(fromStandardInput));
    return line;
}
