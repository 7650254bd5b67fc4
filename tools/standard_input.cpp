// Reading the password and the SQL text from standard input.
#include "tools/standard_input.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <iterator>

namespace {

// Reads the password line and the SQL from the same std::cin, whose buffer keeps its place between
// the calls. The password has to be read first, because ReadRemainingInput takes everything up to
// the end. DropLineEnd removes at most one LF or CRLF, so earlier blank lines stay.
void DropLineEnd(std::string& text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
}

// Echo off for the life of the object when standard input is a terminal.
class QuietTerminal {
  public:
    // tcgetattr fails when there is no terminal; active_ then keeps the destructor from restoring
    // settings that were never saved.
    QuietTerminal() : active_(tcgetattr(STDIN_FILENO, &saved_) == 0) {
        if (!active_) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    ~QuietTerminal() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

  private:
    termios saved_{};
    bool active_;
};

}  // namespace

std::optional<std::string> ReadPasswordLine() {
    std::string line;
    if (isatty(STDIN_FILENO)) {
        std::cerr << "Password: " << std::flush;
        bool read = false;
        {
            QuietTerminal quiet;
            read = static_cast<bool>(std::getline(std::cin, line));
        }
        // The user's Enter was not echoed, so the line break is written here.
        std::cerr << "\n";
        if (!read) return std::nullopt;
    } else if (!std::getline(std::cin, line) && line.empty()) {
        return std::nullopt;
    }
    DropLineEnd(line);
    return line;
}

std::string ReadRemainingInput() {
    std::string text(std::istreambuf_iterator<char>(std::cin), {});
    DropLineEnd(text);
    return text;
}
