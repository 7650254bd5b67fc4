/*
 * Turns what the ODBC driver manager reports on a handle into error records, and allocates
 * handles. Diagnostics never returns an empty list, so callers can read its last entry unchecked.
 */
#include "platform/ado/odbc_link.h"

namespace qx::ado {

ErrorList Diagnostics(const OdbcHandle& handle, HRESULT number) {
    ErrorList list;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // The first call has no buffer and only asks for the length; the second fetches the text,
        // with one byte more for the terminator.
        SQLRETURN rc =
            SQLGetDiagRec(handle.type(), handle.get(), record, state, &native, nullptr, 0, &length);
        if (!Succeeded(rc)) break;
        std::string text(static_cast<size_t>(length) + 1, '\0');
        rc = SQLGetDiagRec(handle.type(), handle.get(), record, state, &native, SqlText(text),
                           static_cast<SQLSMALLINT>(text.size()), &length);
        if (!Succeeded(rc)) break;
        // Should the second length not fit, all but the terminator is kept.
        text.resize(static_cast<size_t>(length) < text.size() ? length : text.size() - 1);
        // psqlODBC follows its message with an empty record of the same state; as the last
        // record it would hide the driver's text from callers that read the last one.
        if (text.empty() && !list.empty()) continue;
        ErrorRecord entry;
        entry.number = number;
        entry.native = native;
        entry.description = qx::Utf8ToWide(text);
        entry.sqlState = FromDriverText(state, 5);
        entry.source = u"ODBC";
        list.push_back(std::move(entry));
    }
    if (list.empty()) {
        ErrorRecord entry;
        entry.number = number;
        entry.description = u"The ODBC driver reported a failure without a diagnostic.";
        entry.source = u"ODBC";
        list.push_back(std::move(entry));
    }
    return list;
}

// An environment has no parent, hence the null. Failure gives an empty handle; ODBC keeps the
// diagnostics on the parent.
OdbcHandle AllocateHandle(SQLSMALLINT type, const OdbcHandle* parent) {
    SQLHANDLE made = nullptr;
    const SQLRETURN rc = SQLAllocHandle(type, parent != nullptr ? parent->get() : nullptr, &made);
    if (!Succeeded(rc)) return {};
    return OdbcHandle(type, made);
}

}  // namespace qx::ado
