// What the read benchmarks share: the checksum that both ways of reading compute over the
// values, the component registered in the run's registry, and the walk a host makes over a
// result.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/object/interfaces.h"
#include "core/object/type_library.h"
#include "platform/bstr/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/registry/registry.h"
#include "platform/variant/variant.h"

namespace qxbench {

// A hash of every value as UTF-8: eight bytes at a time, then the rest of the value with its
// length, so that values keep their bounds; NULL is a word of its own that no rest of a value
// can be. Rows are not marked: both loops read the same columns in order. Taken a word at a
// time on both sides, so that it costs either loop about the same.
class Checksum {
  public:
    void Text(std::string_view utf8) {
        const char* at = utf8.data();
        size_t left = utf8.size();
        for (; left >= 8; at += 8, left -= 8) {
            uint64_t word;
            std::memcpy(&word, at, 8);
            Mix(word);
        }
        uint64_t rest = 0;
        int shift = 0;
        if (left >= 4) {
            uint32_t word;
            std::memcpy(&word, at, 4);
            rest = word;
            shift = 32;
            at += 4;
        }
        for (const char* end = utf8.data() + utf8.size(); at < end; ++at, shift += 8)
            rest |= static_cast<uint64_t>(static_cast<unsigned char>(*at)) << shift;
        Mix(rest | static_cast<uint64_t>(utf8.size() % 8) << 56);
    }
    // The same hash, taken eight ASCII units at a time; any other text goes through UTF-8.
    void Text(const OLECHAR* text, size_t length) {
        const OLECHAR* at = text;
        size_t left = length;
        for (; left >= 8; at += 8, left -= 8) {
            uint64_t low, high;
            std::memcpy(&low, at, 8);
            std::memcpy(&high, at + 4, 8);
            if (((low | high) & kNonAscii) != 0) return Utf8(text, length);
            Mix(Pack(low) | Pack(high) << 32);
        }
        uint64_t rest = 0;
        int shift = 0;
        if (left >= 4) {
            uint64_t units;
            std::memcpy(&units, at, 8);
            if ((units & kNonAscii) != 0) return Utf8(text, length);
            rest = Pack(units);
            shift = 32;
            at += 4;
        }
        for (const OLECHAR* end = text + length; at < end; ++at, shift += 8) {
            if (*at >= 0x80) return Utf8(text, length);
            rest |= static_cast<uint64_t>(*at) << shift;
        }
        Mix(rest | static_cast<uint64_t>(length % 8) << 56);
    }
    void Null() { Mix(~0ull); }
    uint64_t value() const { return hash_; }

  private:
    static constexpr uint64_t kNonAscii = 0xFF80FF80FF80FF80ull;

    void Mix(uint64_t word) {
        hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
        hash_ ^= hash_ >> 29;
    }
    // Four units below 0x100 as four bytes.
    static uint64_t Pack(uint64_t units) {
        units = (units | (units >> 8)) & 0x0000FFFF0000FFFFull;
        return (units | (units >> 16)) & 0xFFFFFFFFull;
    }
    void Utf8(const OLECHAR* text, size_t length) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i) {
            char32_t c = text[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
                text[i + 1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            if (c < 0x80) {
                bytes += static_cast<char>(c);
            } else if (c < 0x800) {
                bytes += static_cast<char>(0xC0 | (c >> 6));
                bytes += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                bytes += static_cast<char>(0xE0 | (c >> 12));
                bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                bytes += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                bytes += static_cast<char>(0xF0 | (c >> 18));
                bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                bytes += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        Text(bytes);
    }

    uint64_t hash_ = 0xCBF29CE484222325ull;
};

// SQLite's text of a REAL value ("%!.15g": at least one digit after a point, so 1.0 and
// 1.0e+20), which is what a driver that hands SQLite's texts over gives for it. A value that is
// an integer of at most 15 digits times 10^-k for k up to 4 has those digits as its %.15g
// digits, laid out without an exponent; other values take the library's road.
inline void SqliteRealText(double value, Checksum& sum) {
    char text[48];
    char* end = nullptr;
    constexpr double kScales[] = {1, 10, 100, 1000, 10000};
    for (int k = 0; k < 5 && end == nullptr; ++k) {
        const double scaled = value * kScales[k];
        if (!(std::fabs(scaled) < 1e15) || scaled != std::nearbyint(scaled) ||
            scaled / kScales[k] != value)
            continue;
        const auto whole = static_cast<int64_t>(scaled);
        uint64_t magnitude = whole < 0 ? 0 - static_cast<uint64_t>(whole) : whole;
        char digits[24];
        char* d = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
        int fraction = k;
        while (fraction > 0 && d[-1] == '0' && d - digits > 1) {  // %g drops trailing zeros
            --d;
            --fraction;
        }
        const auto count = static_cast<int>(d - digits);
        end = text;
        if (std::signbit(value)) *end++ = '-';
        if (count <= fraction) {
            *end++ = '0';
            *end++ = '.';
            for (int i = count; i < fraction; ++i)
                *end++ = '0';
            end = std::copy(digits, d, end);
        } else {
            end = std::copy(digits, d - fraction, end);
            *end++ = '.';
            if (fraction == 0)
                *end++ = '0';
            else
                end = std::copy(d - fraction, d, end);
        }
    }
    if (end == nullptr) {
        end =
            std::to_chars(text, text + sizeof text - 2, value, std::chars_format::general, 15).ptr;
        const std::string_view written(text, static_cast<size_t>(end - text));
        if (written.find_first_of(".n") == std::string_view::npos) {  // no point, not inf/nan
            const size_t at = written.find('e');
            char* mark = at == std::string_view::npos ? end : text + at;
            std::memmove(mark + 2, mark, static_cast<size_t>(end - mark));
            mark[0] = '.';
            mark[1] = '0';
            end += 2;
        }
    }
    sum.Text(std::string_view(text, static_cast<size_t>(end - text)));
}

// A value of the component into the checksum: text as it is, numbers as the decimal text a
// driver gives for them, NULL (and SQL NULL as a null string) as the NULL mark.
inline void AddValue(const VARIANT& value, Checksum& sum) {
    char digits[24];
    const auto integer = [&](auto n) {
        sum.Text(std::string_view(
            digits, static_cast<size_t>(std::to_chars(digits, digits + 24, n).ptr - digits)));
    };
    switch (value.vt) {
        case VT_BSTR:
            if (value.bstrVal == nullptr)
                sum.Null();
            else
                sum.Text(value.bstrVal, SysStringLen(value.bstrVal));
            return;
        case VT_NULL:
            sum.Null();
            return;
        case VT_I2:
            return integer(value.iVal);
        case VT_I4:
            return integer(value.lVal);
        case VT_I8:
            return integer(value.llVal);
        case VT_R8:
            return SqliteRealText(value.dblVal, sum);
        case VT_R4:
            return SqliteRealText(value.fltVal, sum);
        default: {
            qx::Variant text;
            if (FAILED(VariantChangeType(text.ptr(), &value, 0, VT_BSTR))) std::abort();
            sum.Text(text.get().bstrVal, SysStringLen(text.get().bstrVal));
        }
    }
}

// Registers the component into the registry file of this run, so CoCreateInstance finds it.
inline void RegisterComponent(const std::string& folder) {
    QxRegUseFile((folder + "/registry").c_str());
    CoInitialize(nullptr);
    HMODULE component = LoadLibraryA(QX_COMPONENT_PATH);
    auto registerServer = qx::ProcAs<HRESULT (*)()>(GetProcAddress(component, "DllRegisterServer"));
    if (registerServer == nullptr || FAILED(registerServer())) std::abort();
}

// Uses the registry that RegisterComponent wrote for this run.
inline void UseRegisteredComponent(const std::string& folder) {
    QxRegUseFile((folder + "/registry").c_str());
    CoInitialize(nullptr);
}

// A new object through COM with the type, the connection string (when given) and the query
// the benchmarks read.
inline qx::ComPtr<IQXDb> NewQueryObject(QXDBTypeEnum type, const std::string& connectionString) {
    qx::ComPtr<IQXDb> db;
    if (FAILED(CoCreateInstance(CLSID_QXDb, nullptr, CLSCTX_INPROC_SERVER, IID_IQXDb,
                                reinterpret_cast<void**>(db.Out()))))
        std::abort();
    db->put_Type(type);
    const qx::Bstr text = qx::Bstr::FromUtf8(connectionString), sql(u"select * from t");
    if (!connectionString.empty()) db->put_ConnectionString(text.get());
    db->put_Sql(sql.get());
    return db;
}

// Open, then per row GetValues, FieldValue of every column by index, MoveNext; Close. The
// checksum of every value read.
inline uint64_t ReadEveryRow(IQXDb* db, LONG columns) {
    if (FAILED(db->Open())) {
        BSTR text = nullptr;
        LONG code = 0;
        db->GetError(&code, &text);
        std::fprintf(stderr, "Open failed: %s\n", qx::Bstr::Adopt(text).ToUtf8().c_str());
        std::abort();
    }
    Checksum sum;
    VARIANT index[8];
    for (LONG c = 0; c < columns && c < 8; ++c) {
        index[c].vt = VT_I4;
        index[c].lVal = c;
    }
    VARIANT_BOOL eof = VARIANT_FALSE;
    qx::Variant value;
    for (db->IsEOF(&eof); !eof; db->IsEOF(&eof)) {
        db->GetValues();
        for (LONG c = 0; c < columns; ++c) {
            db->get_FieldValue(index[c], value.Out());
            AddValue(value.get(), sum);
        }
        db->MoveNext();
    }
    db->Close();
    return sum.value();
}

}  // namespace qxbench
