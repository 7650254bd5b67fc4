// What the host tool takes from standard input: a password line and the SQL text of one
// action. At a terminal the password is asked for without echo; otherwise the first line is
// the password, taken without a prompt, and the rest is the SQL.
#pragma once

#include <optional>
#include <string>

// The password line, without its line end; nullopt when standard input has no line at all.
std::optional<std::string> ReadPasswordLine();
// The rest of standard input, with its final line end dropped.
std::string ReadRemainingInput();
