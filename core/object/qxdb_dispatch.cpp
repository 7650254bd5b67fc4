/*
 * Binds the members of IQXDb to the data a late-bound call needs, and hands the result out as one
 * shared table. Each row takes a member pointer as a template argument, so a renamed or removed
 * member stops the build here rather than failing at run time. The rows feed a compile-time table,
 * and the accessor at the end is the way to it from outside, since the rows and the table are
 * local to this file. Nothing here changes at run time, so no call order is needed.
 */
#include "core/object/qxdb_dispatch.h"

namespace {

using qx::dispatch::Entry;
using qx::dispatch::Kind;

// A readable and writable property has two rows with the same name and id, told apart by Kind
// alone. Ids are explicit and are not row positions: the get row of Sql is the fifteenth, yet its
// id is 10. COM clients may keep an id once they have looked it up, so an existing id must not be
// renumbered. The last string follows the C++ parameters in order: "i2ir" for toName splits into
// i2 for SHORT sIndex, i for BSTR bstrParams and r for BSTR* pValue. An empty string means no
// parameters, and a get row may take an argument, as FieldName does with "ir".
constexpr qx::dispatch::Member kMembers[] = {
    Entry<&IQXDb::get_Type>(u"Type", 1, Kind::Get, "r"),
    Entry<&IQXDb::put_Type>(u"Type", 1, Kind::Put, "i"),
    Entry<&IQXDb::get_ConnectionString>(u"ConnectionString", 2, Kind::Get, "r"),
    Entry<&IQXDb::put_ConnectionString>(u"ConnectionString", 2, Kind::Put, "i"),
    Entry<&IQXDb::get_Server>(u"Server", 3, Kind::Get, "r"),
    Entry<&IQXDb::put_Server>(u"Server", 3, Kind::Put, "i"),
    Entry<&IQXDb::get_Database>(u"Database", 4, Kind::Get, "r"),
    Entry<&IQXDb::put_Database>(u"Database", 4, Kind::Put, "i"),
    Entry<&IQXDb::get_User>(u"User", 5, Kind::Get, "r"),
    Entry<&IQXDb::put_User>(u"User", 5, Kind::Put, "i"),
    Entry<&IQXDb::get_Password>(u"Password", 6, Kind::Get, "r"),
    Entry<&IQXDb::put_Password>(u"Password", 6, Kind::Put, "i"),
    Entry<&IQXDb::get_Charset>(u"Charset", 7, Kind::Get, "r"),
    Entry<&IQXDb::put_Charset>(u"Charset", 7, Kind::Put, "i"),
    Entry<&IQXDb::get_Sql>(u"Sql", 10, Kind::Get, "r"),
    Entry<&IQXDb::put_Sql>(u"Sql", 10, Kind::Put, "i"),
    Entry<&IQXDb::get_Filter>(u"Filter", 11, Kind::Get, "r"),
    Entry<&IQXDb::put_Filter>(u"Filter", 11, Kind::Put, "i"),
    Entry<&IQXDb::get_Sort>(u"Sort", 12, Kind::Get, "r"),
    Entry<&IQXDb::put_Sort>(u"Sort", 12, Kind::Put, "i"),
    Entry<&IQXDb::get_Select>(u"Select", 13, Kind::Get, "r"),
    Entry<&IQXDb::put_Select>(u"Select", 13, Kind::Put, "i"),
    Entry<&IQXDb::Connect>(u"Connect", 20, Kind::Method, ""),
    Entry<&IQXDb::Open>(u"Open", 21, Kind::Method, ""),
    Entry<&IQXDb::Open_Count>(u"Open_Count", 22, Kind::Method, ""),
    Entry<&IQXDb::Execute>(u"Execute", 23, Kind::Method, "ir"),
    Entry<&IQXDb::Syntax>(u"Syntax", 24, Kind::Method, ""),
    Entry<&IQXDb::Stop>(u"Stop", 25, Kind::Method, ""),
    Entry<&IQXDb::Close>(u"Close", 26, Kind::Method, ""),
    Entry<&IQXDb::Disconnect>(u"Disconnect", 27, Kind::Method, ""),
    Entry<&IQXDb::BeginTrans>(u"BeginTrans", 30, Kind::Method, ""),
    Entry<&IQXDb::CommitTrans>(u"CommitTrans", 31, Kind::Method, ""),
    Entry<&IQXDb::RollbackTrans>(u"RollbackTrans", 32, Kind::Method, ""),
    Entry<&IQXDb::MoveFirst>(u"MoveFirst", 40, Kind::Method, ""),
    Entry<&IQXDb::MovePrev>(u"MovePrev", 41, Kind::Method, ""),
    Entry<&IQXDb::MoveNext>(u"MoveNext", 42, Kind::Method, ""),
    Entry<&IQXDb::MoveLast>(u"MoveLast", 43, Kind::Method, ""),
    Entry<&IQXDb::MoveGoto>(u"MoveGoto", 44, Kind::Method, "i"),
    Entry<&IQXDb::IsBOF>(u"IsBOF", 45, Kind::Method, "r?"),
    Entry<&IQXDb::IsEOF>(u"IsEOF", 46, Kind::Method, "r?"),
    Entry<&IQXDb::GetCount>(u"GetCount", 47, Kind::Method, "r"),
    Entry<&IQXDb::get_FieldCount>(u"FieldCount", 50, Kind::Get, "r"),
    Entry<&IQXDb::get_FieldName>(u"FieldName", 51, Kind::Get, "ir"),
    Entry<&IQXDb::get_FieldValue>(u"FieldValue", 52, Kind::Get, "ir"),
    Entry<&IQXDb::GetValues>(u"GetValues", 53, Kind::Method, ""),
    Entry<&IQXDb::InsertField>(u"InsertField", 60, Kind::Method, "iii2i2i2i2"),
    Entry<&IQXDb::InsertRecord>(u"InsertRecord", 61, Kind::Method, "i"),
    Entry<&IQXDb::get_Recordset>(u"Recordset", 62, Kind::Get, "r"),
    Entry<&IQXDb::put_Recordset>(u"Recordset", 62, Kind::Put, "i"),
    Entry<&IQXDb::get_Silence>(u"Silence", 98, Kind::Get, "r?"),
    Entry<&IQXDb::put_Silence>(u"Silence", 98, Kind::Put, "i?"),
    Entry<&IQXDb::GetError>(u"GetError", 99, Kind::Method, "oo"),
    Entry<&IQXDb::Tools_InsertSelect>(u"Tools_InsertSelect", 101, Kind::Method, "bi"),
    Entry<&IQXDb::Tools_InsertFrom>(u"Tools_InsertFrom", 102, Kind::Method, "bi"),
    Entry<&IQXDb::Tools_InsertWhere>(u"Tools_InsertWhere", 103, Kind::Method, "bi"),
    Entry<&IQXDb::Tools_InsertGroupBy>(u"Tools_InsertGroupBy", 104, Kind::Method, "bii?"),
    Entry<&IQXDb::Tools_InsertOrderBy>(u"Tools_InsertOrderBy", 105, Kind::Method, "bii?"),
    Entry<&IQXDb::Tools_RemoveGroupBy>(u"Tools_RemoveGroupBy", 106, Kind::Method, "b"),
    Entry<&IQXDb::Tools_RemoveOrderBy>(u"Tools_RemoveOrderBy", 107, Kind::Method, "b"),
    Entry<&IQXDb::get_UseBdo>(u"UseBdo", 110, Kind::Get, "r2"),
    Entry<&IQXDb::put_UseBdo>(u"UseBdo", 110, Kind::Put, "i2"),
    Entry<&IQXDb::get_BdoId>(u"BdoId", 111, Kind::Get, "r"),
    Entry<&IQXDb::put_BdoId>(u"BdoId", 111, Kind::Put, "i"),
    Entry<&IQXDb::get_BdoName>(u"BdoName", 112, Kind::Get, "r"),
    Entry<&IQXDb::put_BdoName>(u"BdoName", 112, Kind::Put, "i"),
    Entry<&IQXDb::get_BdoAlias>(u"BdoAlias", 113, Kind::Get, "r"),
    Entry<&IQXDb::put_BdoAlias>(u"BdoAlias", 113, Kind::Put, "i"),
    Entry<&IQXDb::toName>(u"toName", 120, Kind::Method, "i2ir"),
    Entry<&IQXDb::get_FetchCount>(u"FetchCount", 130, Kind::Get, "r"),
    Entry<&IQXDb::put_FetchCount>(u"FetchCount", 130, Kind::Put, "i"),
};
// Counts rows, not distinct names: 18 get and put pairs give 36, with 3 read-only properties and
// 31 methods making 70. Adding or dropping a row breaks the build until the number is changed too;
// a wrong id or direction string is not noticed here.
static_assert(std::size(kMembers) == 70, "IQXDb has 70 members");

// Being constexpr, the table is ready before any dynamic initialization runs, so code in other
// files can use it even from their static constructors.
constexpr qx::dispatch::Table<IQXDb> kTable(kMembers);

}  // namespace

// Every call gives the same object, which lives as long as the program; callers keep the reference
// and free nothing.
const qx::dispatch::Table<IQXDb>& QXDbDispatch() {
    return kTable;
}
