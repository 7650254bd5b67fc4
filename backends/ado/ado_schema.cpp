// The schema lists of Types 0 and 3 from ADO itself: the connection's OpenSchema of the
// tables schema for the tables, views and every other kind the provider reports, and the
// fields of the table opened as a table (adCmdTable: the name is never run as command text).
#include "backends/ado/ado_backend.h"
#include "core/object/qxdb.h"

namespace {

// Closes a recordset that is still open when the list is done with it, on every path.
class ClosedAtEnd {
  public:
    // Keeps a reference to the caller's variable and not a copy, so the guard can be set up while
    // the recordset is still empty and will close whatever is assigned later. The variable must be
    // declared before the guard, so that it is destroyed after it.
    explicit ClosedAtEnd(const qx::ado::RecordsetPtr& recordset) : recordset_(recordset) {}
    ~ClosedAtEnd() {
        try {
            // ADO raises an error when a closed recordset is closed, hence the state test. An
            // exception must not leave a destructor, as it would end the process.
            if (recordset_ && recordset_.State() == adStateOpen) recordset_.Close();
        } catch (const qx::ComError&) {
            // Nothing more to give back.
        }
    }
    ClosedAtEnd(const ClosedAtEnd&) = delete;
    ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

  private:
    const qx::ado::RecordsetPtr& recordset_;
};

}  // namespace

// Booleans count as numbers. A type outside the three groups keeps its ADO code, so
// adLongVarBinary comes back as 205.
int32_t AdoBackend::AdoTypeToFieldType(int32_t adoType) {
    switch (adoType) {
        case adSmallInt:
        case adInteger:
        case adSingle:
        case adDouble:
        case adCurrency:
        case adBoolean:
        case adDecimal:
        case adTinyInt:
        case adUnsignedTinyInt:
        case adUnsignedSmallInt:
        case adUnsignedInt:
        case adBigInt:
        case adUnsignedBigInt:
        case adNumeric:
            return qxDBTypeNumber;
        case adDate:
        case adDBDate:
        case adDBTimeStamp:
            return qxDBTypeDate;
        case adChar:
        case adWChar:
        case adVarChar:
        case adLongVarChar:
        case adVarWChar:
        case adLongVarWChar:
            return qxDBTypeString;
        default:
            return adoType;
    }
}

HRESULT AdoBackend::GetTables(TableList& tables) {
    // S_FALSE passes a SUCCEEDED test, so a caller has to compare with S_OK to notice that there
    // was no connection. GetColumns gives E_FAIL in the same case.
    if (!Connect_Inter_Ado(nullptr)) return S_FALSE;
    qx::ado::RecordsetPtr schema;
    const ClosedAtEnd closed(schema);
    try {
        schema = m_adoConnection.OpenSchema(adSchemaTables);
        int32_t rows = 0;
        // The list needs its size before it is filled, so the rows are walked once to count them.
        // That leaves the cursor at the end, and MoveFirst has to bring it back for the second
        // pass.
        for (; !schema.IsEOF(); schema.MoveNext())
            ++rows;
        // Returning here also avoids MoveFirst on a recordset without rows.
        if (rows == 0) return S_OK;
        tables.Allocate(static_cast<size_t>(rows));
        schema.MoveFirst();
        const qx::ado::FieldsPtr fields = schema.Fields();
        for (size_t i = 0; i < tables.size() && !schema.IsEOF(); ++i, schema.MoveNext()) {
            tables[i].name = VariantToBstr(fields.Item(u"TABLE_NAME").Value().get(), true);
            tables[i].type = VariantToBstr(fields.Item(u"TABLE_TYPE").Value().get(), true);
        }
        return S_OK;
    } catch (const qx::ComError& failure) {
        TakeAdoError(failure);
        return E_FAIL;
    }
}

HRESULT AdoBackend::GetColumns(BSTR table, ColumnList& columns) {
    if (!Connect_Inter_Ado(nullptr)) return E_FAIL;
    qx::ado::RecordsetPtr recordset;
    const ClosedAtEnd closed(recordset);
    // Creating the object does not involve the connection, so this failure is reported directly
    // and not through the connection's Errors.
    try {
        recordset = qx::ado::RecordsetPtr::Create();
    } catch (const qx::ComError& failure) {
        db_.SetError(failure.hr(), u"The ADO recordset object cannot be created.");
        return E_FAIL;
    }
    try {
        // Only the field list is wanted and no row is read, so a forward-only, read-only cursor is
        // enough.
        recordset.Open(std::u16string_view(table, SysStringLen(table)), m_adoConnection,
                       adOpenForwardOnly, adLockReadOnly, adCmdTable);
        const qx::ado::FieldsPtr fields = recordset.Fields();
        const LONG count = fields.Count();
        if (count <= 0) return S_OK;
        columns.Allocate(static_cast<size_t>(count));
        for (LONG i = 0; i < count; ++i) {
            const qx::ado::FieldPtr field =
                fields.Item(qx::Variant::Short(static_cast<SHORT>(i)).get());
            // Detach passes ownership of the string to the list entry.
            columns[static_cast<size_t>(i)].name = qx::Bstr(field.Name()).Detach();
            columns[static_cast<size_t>(i)].type = AdoTypeToFieldType(field.Type());
        }
        return S_OK;
    } catch (const qx::ComError& failure) {
        TakeAdoError(failure);
        return E_FAIL;
    }
}
