// The OLE DB service components' data-link interfaces, as a client calls them: IDataInitialize
// (a data source object from a connection string and back) and IDBPromptInitialize (the
// data-link dialog). Nothing here implements them: the class CLSID_DataLinks is created through
// CoCreateInstance, from the process class table or the registry, and fails to be created
// where neither has it.
#pragma once

#include "platform/com/unknown.h"
#include "platform/guid/guid.h"
#include "platform/win32/types.h"

struct COSERVERINFO;
struct MULTI_QI;

using DBPROMPTOPTIONS = DWORD;
using DBSOURCETYPE = DWORD;

inline constexpr DBPROMPTOPTIONS DBPROMPTOPTIONS_NONE = 0x0;
inline constexpr DBPROMPTOPTIONS DBPROMPTOPTIONS_WIZARDSHEET = 0x1;
inline constexpr DBPROMPTOPTIONS DBPROMPTOPTIONS_PROPERTYSHEET = 0x2;
inline constexpr DBPROMPTOPTIONS DBPROMPTOPTIONS_BROWSEONLY = 0x8;
inline constexpr DBPROMPTOPTIONS DBPROMPTOPTIONS_DISABLE_PROVIDER_SELECTION = 0x10;

// The user closed the data-link dialog without OK.
inline constexpr HRESULT DB_E_CANCELED = static_cast<HRESULT>(0x80040E4EL);

inline constexpr CLSID CLSID_DataLinks = qx::GuidLiteral("{2206CDB2-19C1-11D1-89E0-00C04FD7A829}");
inline constexpr IID IID_IDataInitialize =
    qx::GuidLiteral("{2206CCB1-19C1-11D1-89E0-00C04FD7A829}");
inline constexpr IID IID_IDBPromptInitialize =
    qx::GuidLiteral("{2206CCB0-19C1-11D1-89E0-00C04FD7A829}");

struct IDataInitialize : IUnknown {
    STDMETHOD(GetDataSource)
    (IUnknown* outer, DWORD clsContext, LPCOLESTR initializationString, REFIID iid,
     IUnknown** dataSource) = 0;
    // The string is allocated with CoTaskMemAlloc; the caller frees it with CoTaskMemFree.
    STDMETHOD(GetInitializationString)
    (IUnknown* dataSource, unsigned char includePassword, LPOLESTR* initializationString) = 0;
    STDMETHOD(CreateDBInstance)
    (REFCLSID provider, IUnknown* outer, DWORD clsContext, LPOLESTR reserved, REFIID iid,
     IUnknown** dataSource) = 0;
    STDMETHOD(CreateDBInstanceEx)
    (REFCLSID provider, IUnknown* outer, DWORD clsContext, LPOLESTR reserved,
     COSERVERINFO* serverInfo, ULONG count, MULTI_QI* results) = 0;
    STDMETHOD(LoadStringFromStorage)(LPCOLESTR fileName, LPOLESTR* initializationString) = 0;
    STDMETHOD(WriteStringToStorage)
    (LPCOLESTR fileName, LPCOLESTR initializationString, DWORD creationDisposition) = 0;
};

struct IDBPromptInitialize : IUnknown {
    // *dataSource is in and out: the data source to edit, and the one the user confirmed.
    STDMETHOD(PromptDataSource)
    (IUnknown* outer, HWND parent, DBPROMPTOPTIONS options, ULONG sourceTypeCount,
     DBSOURCETYPE* sourceTypes, LPCOLESTR providerFilter, REFIID iid, IUnknown** dataSource) = 0;
    STDMETHOD(PromptFileName)
    (HWND parent, DBPROMPTOPTIONS options, LPCOLESTR initialDirectory, LPCOLESTR initialFile,
     LPOLESTR* selectedFile) = 0;
};
