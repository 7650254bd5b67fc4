// The parameter list of a procedure call ("exec name 'a,b', 12, 3.5, #2024-01-02#") split into
// the values that the call sends, each with the kind its first character gives.
#pragma once

#include <string>
#include <vector>

struct SybaseRpcParameter {
    enum class Kind { Text, Date, Integer, Money };
    Kind kind = Kind::Text;
    std::string value;  // a text without its quotes, '' as one '; a date without its #
};

// The longest parameter text that a call sends, quotes and marks included.
inline constexpr size_t kMaxRpcParameterText = 199;

// Splits the list at commas outside quotes; blanks before a parameter and empty items are
// skipped. False, with the parameter in *tooLong, when one is longer than
// kMaxRpcParameterText: such a call is refused rather than sent cut.
bool SplitRpcParameters(const std::string& list, std::vector<SybaseRpcParameter>* parameters,
                        std::string* tooLong);
