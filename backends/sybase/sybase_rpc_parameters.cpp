// The split of a procedure call's parameter list: a walk over its bytes that keeps quoted
// commas, then each parameter's kind from its first character.
#include "backends/sybase/sybase_rpc_parameters.h"

namespace {

std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// The text after the opening mark, cut at the last such mark when there is one.
std::string Enclosed(const std::string& text, char mark) {
    // Blanks after the closing mark fall away with it: 'ab' followed by a space gives ab. With no
    // closing mark the last mark is the opening one at 0, and all the text after it is kept.
    const size_t last = text.rfind(mark);
    return last > 0 ? text.substr(1, last - 1) : text.substr(1);
}

std::string Undoubled(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Skips the second quote of a pair, so it''s becomes it's.
        if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
    }
    return out;
}

// The text must not be empty, since its first character picks the kind; the caller drops empty
// items.
SybaseRpcParameter Parameter(const std::string& text) {
    SybaseRpcParameter parameter;
    if (text[0] == '\'') {
        parameter.kind = SybaseRpcParameter::Kind::Text;
        parameter.value = Undoubled(Enclosed(text, '\''));
    } else if (text[0] == '#') {
        parameter.kind = SybaseRpcParameter::Kind::Date;
        parameter.value = Enclosed(text, '#');
    } else {
        parameter.value = WithoutTrailingBlanks(text);
        // A point makes the number money: 3.5 is Money, 12 is Integer.
        parameter.kind = parameter.value.find('.') != std::string::npos
                             ? SybaseRpcParameter::Kind::Money
                             : SybaseRpcParameter::Kind::Integer;
    }
    return parameter;
}

}  // namespace

bool SplitRpcParameters(const std::string& list, std::vector<SybaseRpcParameter>* parameters,
                        std::string* tooLong) {
    parameters->clear();
    std::string current;
    bool inQuotes = false;
    auto end = [&]() {
        // Measured before the marks are removed. The limit keeps a text and its terminator within
        // the 256-byte buffer that SendRpc_Sybase converts into.
        if (current.size() > kMaxRpcParameterText) {
            if (tooLong) *tooLong = current;
            return false;
        }
        if (!current.empty()) parameters->push_back(Parameter(current));
        current.clear();
        return true;
    };
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        const bool last = i + 1 == list.size();
        if (c == ' ' && current.empty()) continue;
        // A doubled quote flips the state twice, so a comma after it is still inside the text.
        if (c == '\'') inQuotes = !inQuotes;
        // A comma that ends the list closes the item even when a quote is still open.
        if (c == ',' && (!inQuotes || last)) {
            if (!end()) return false;
            continue;
        }
        current += c;
        // No comma follows the last item, so it is stored here.
        if (last && !end()) return false;
    }
    return true;
}
