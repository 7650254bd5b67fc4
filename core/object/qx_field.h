// QXField: one record per result column. The host reads the array raw, so the layout is
// fixed: the fields keep their order and widths, with pointers and VARIANTs at their 64-bit
// sizes and natural alignment (544 bytes; a 32-bit host sees 488).
#pragma once

#include <cstddef>
#include <cstdlib>

#include "platform/variant/variant.h"

struct QXField {
    OLECHAR name[200];  // column name, NUL-terminated
    VARIANT value;      // the current row's value
    VARIANT previous;   // the value before the last MoveNext
    VARIANT saved;      // the current value while the previous row's values are shown
    int32_t numeric;    // 1 when the column is numeric
    int32_t scale;
    int32_t length;
    void* dataBuffer;  // back-end fetch buffers, freed with the record
    void* rawBuffer;
    int16_t indicator;
    int16_t dateKind;  // 0 no date, 1 DATETIME, 2 DATETIME4
    int32_t* lengths;
    int16_t* indicators;
    void* datetimeBuffer;
    void* datetime4Buffer;
};

static_assert(std::is_standard_layout_v<QXField> && std::is_trivially_copyable_v<QXField>);
static_assert(offsetof(QXField, name) == 0);
static_assert(offsetof(QXField, value) == 400);
static_assert(offsetof(QXField, previous) == 424);
static_assert(offsetof(QXField, saved) == 448);
static_assert(offsetof(QXField, numeric) == 472);
static_assert(offsetof(QXField, scale) == 476);
static_assert(offsetof(QXField, length) == 480);
static_assert(offsetof(QXField, dataBuffer) == 488);
static_assert(offsetof(QXField, rawBuffer) == 496);
static_assert(offsetof(QXField, indicator) == 504);
static_assert(offsetof(QXField, dateKind) == 506);
static_assert(offsetof(QXField, lengths) == 512);
static_assert(offsetof(QXField, indicators) == 520);
static_assert(offsetof(QXField, datetimeBuffer) == 528);
static_assert(offsetof(QXField, datetime4Buffer) == 536);
static_assert(sizeof(QXField) == 544);

inline constexpr size_t kFieldNameUnits = 200;

// The object's array of records. It lives on the C heap because the back-ends allocate the
// buffers it points to there and the host holds the raw array.
class QXFieldArray {
  public:
    QXFieldArray() = default;
    ~QXFieldArray() { Free(); }
    QXFieldArray(const QXFieldArray&) = delete;
    QXFieldArray& operator=(const QXFieldArray&) = delete;

    // count zero-filled records (the old ones freed); false when there is no memory.
    bool Allocate(size_t count);
    // Clears every VARIANT, frees every buffer and the array.
    void Free();
    // Counts only the first `count` records (at most allocated()); the others stay in the
    // array until it is freed.
    void SetCount(size_t count) { count_ = count < allocated_ ? count : allocated_; }

    QXField* data() const { return fields_; }
    size_t size() const { return count_; }
    // The records the last Allocate made, counted or not.
    size_t allocated() const { return allocated_; }
    bool empty() const { return fields_ == nullptr; }
    QXField& operator[](size_t i) const { return fields_[i]; }
    QXField* begin() const { return fields_; }
    QXField* end() const { return fields_ + count_; }

  private:
    QXField* fields_ = nullptr;
    size_t count_ = 0;
    size_t allocated_ = 0;
};

// Copies text into a record's name, cut to what the name holds.
void SetFieldName(QXField& field, std::u16string_view name);

// The back-ends ready their records for each row with these, so they are inline: they run for
// every column of every row read.

// Frees a record's data and raw buffers and sets no date kind.
inline void FreeFieldBuffers(QXField& field) {
    if (field.dataBuffer != nullptr || field.rawBuffer != nullptr) {
        std::free(field.dataBuffer);
        std::free(field.rawBuffer);
        field.dataBuffer = nullptr;
        field.rawBuffer = nullptr;
    }
    field.dateKind = 0;
}

// Readies a record for a row's value as text: its buffers freed, and its value a string that
// the text can take in place (the string it holds, else a null one), or empty without a row.
inline void ReadyFieldForText(QXField& field, bool hasRow) {
    FreeFieldBuffers(field);
    if (hasRow && field.value.vt == VT_BSTR) return;
    VariantClear(&field.value);
    VariantInit(&field.value);
    if (hasRow) field.value.vt = VT_BSTR;
}
