// The SQL builder: a COM component outside QuorvixDb with which a user edits a query against
// the connection being edited. The connection dialog creates it in-process and calls three
// entries of its vtable (8, 9 and 10, counting from 0); what it does inside is its own. The
// entries before them are declared as unnamed slots so that the three land where the builder
// has them.
#pragma once

#include "platform/com/unknown.h"
#include "platform/guid/guid.h"
#include "platform/win32/types.h"

inline constexpr CLSID CLSID_SqlBuilder = qx::GuidLiteral("{D65AD114-8A80-4114-9A68-75FD16A05244}");
inline constexpr IID IID_ISqlBuilder = qx::GuidLiteral("{01BB9FE0-ABAE-45E3-AA66-4C7996CD6C2B}");

struct ISqlBuilder : IUnknown {
    STDMETHOD(Slot3)() = 0;
    STDMETHOD(Slot4)() = 0;
    STDMETHOD(Slot5)() = 0;
    STDMETHOD(Slot6)() = 0;
    STDMETHOD(Slot7)() = 0;
    // Entry 8: the query the user accepted (the caller frees it).
    STDMETHOD(GetSql)(BSTR* sql) = 0;
    // Entry 9: the query to start from.
    STDMETHOD(PutSql)(BSTR sql) = 0;
    // Entry 10: runs the builder over the connection; *accepted is set when the user accepted
    // a new query.
    STDMETHOD(Build)
    (LONG reserved, SHORT type, BSTR connectionString, BSTR server, BSTR database, BSTR user,
     BSTR password, BSTR charset, BSTR sql, BSTR projectPath, BSTR basePath,
     VARIANT_BOOL* accepted) = 0;
};
