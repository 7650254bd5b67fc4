// Fills the %d, %u and %s of a format text (string-table texts above all) with arguments in
// order. A translated text is not trusted the way printf would trust it: a directive without an
// argument gives nothing, extra arguments are ignored, and any other % sequence is copied as
// written, so no text can make the formatter read past what it was given.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class TextArg {
  public:
    enum class Kind { Signed, Unsigned, Ansi, Wide };

    template <std::signed_integral T>
    TextArg(T value) : kind_(Kind::Signed), signed_(value) {}
    template <std::unsigned_integral T>
    TextArg(T value) : kind_(Kind::Unsigned), unsigned_(value) {}
    // An address prints as an unsigned decimal number.
    TextArg(const void* address)
        : kind_(Kind::Unsigned), unsigned_(reinterpret_cast<uintptr_t>(address)) {}
    TextArg(std::string_view text) : kind_(Kind::Ansi), ansi_(text) {}
    TextArg(const char* text) : TextArg(std::string_view(text ? text : "")) {}
    TextArg(std::u16string_view text) : kind_(Kind::Wide), wide_(text) {}
    TextArg(const char16_t* text) : TextArg(std::u16string_view(text ? text : u"")) {}

    Kind kind() const { return kind_; }
    int64_t signedValue() const { return signed_; }
    uint64_t unsignedValue() const { return unsigned_; }
    std::string_view ansi() const { return ansi_; }
    std::u16string_view wide() const { return wide_; }

  private:
    Kind kind_;
    int64_t signed_ = 0;
    uint64_t unsigned_ = 0;
    std::string_view ansi_;
    std::u16string_view wide_;
};

// %d: a number in signed decimal (an unsigned one or an address in unsigned decimal);
// %u: a number in unsigned decimal (a negative one as its 64-bit two's complement);
// %s: a text; each directive also takes the other kind of argument in its natural form.
// Narrow texts are in the ANSI code page; a text of the other width is converted.
std::string FormatText(std::string_view format, std::initializer_list<TextArg> args);
std::u16string FormatText(std::u16string_view format, std::initializer_list<TextArg> args);
