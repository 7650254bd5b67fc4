// Identifiers and enumerations of the component's type library.
#pragma once

#include "platform/guid/guid.h"

inline constexpr GUID LIBID_QUORVIXDBLib =
    qx::GuidLiteral("{1253F0FF-CC98-4D6D-83AA-B24166FC5F88}");
// COM finds the class and its interfaces by these exact values, so changing one cuts off clients
// that were built or registered with the old value.
inline constexpr CLSID CLSID_QXDb = qx::GuidLiteral("{D6031C42-FF31-49A0-9B3F-89D504D523EC}");
inline constexpr IID IID_IQXDb = qx::GuidLiteral("{9093927A-73B8-4AB3-B9AD-9B4F9047E677}");
inline constexpr IID IID_IQXDbInternal = qx::GuidLiteral("{D0415806-246C-4444-B666-34CE8B4FF677}");
inline constexpr IID IID_IQXDbPool = qx::GuidLiteral("{8EE8C8FB-020C-4304-890A-C9CDA31C8962}");
inline constexpr IID IID_IHostLinkInit = qx::GuidLiteral("{A8A95AD6-849E-45F2-BA33-9EC21B710D24}");
inline constexpr IID IID_IQXDbHost = qx::GuidLiteral("{00E4E41F-9A3A-449C-93C2-502F4ABFF964}");

inline constexpr char kTypeLibraryHelpString[] = "QuorvixDb 4.5 Type Library";
inline constexpr char kProgId[] = "QuorvixDb.QXDb";
inline constexpr char kVersionedProgId[] = "QuorvixDb.QXDb.45";

// SaveToXml writes the type as its number into the host's file and LoadFromXml casts it back, so
// the numbers must stay: if 3 were given to another entry, settings saved for qxDBSQLServer would
// load as that one.
enum QXDBTypeEnum : int32_t {
    qxDBOledb = 0,
    qxDBOracle = 1,
    qxDBSybase = 2,
    qxDBSQLServer = 3,
    qxDBSqlite = 4,
    qxDBMySQL = 5,
    qxDBCustom = 99,
};

enum QXFieldType : int32_t {
    qxDBTypeString = 0,
    qxDBTypeNumber = 1,
    qxDBTypeDate = 2,
};
