// The texts ADO gives with the errors it raises itself.
#pragma once

namespace qx::ado::text {

// The literals are arrays rather than pointers, so sizeof on one counts the terminating zero as
// well; inline lets every source file that includes them share one definition.
inline constexpr char16_t kObjectClosed[] = u"Operation is not allowed when the object is closed.";
inline constexpr char16_t kObjectOpen[] = u"Operation is not allowed when the object is open.";
inline constexpr char16_t kProviderNotFound[] =
    u"Provider cannot be found. It may not be properly installed.";
// Covers three situations at once: before the first row, after the last one, and on a deleted row.
inline constexpr char16_t kNoCurrentRecord[] =
    u"Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    u"requires a current record.";
inline constexpr char16_t kItemNotFound[] =
    u"Item cannot be found in the collection corresponding to the requested name or ordinal.";
inline constexpr char16_t kFeatureNotAvailable[] =
    u"Object or provider is not capable of performing requested operation.";
inline constexpr char16_t kInvalidConnection[] =
    u"The connection cannot be used to perform this operation. It is either closed or invalid "
    u"in this context.";
inline constexpr char16_t kInvalidArgument[] =
    u"Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
    u"another.";
inline constexpr char16_t kInTransaction[] =
    u"Connection object cannot be explicitly closed while in a transaction.";
// The two transaction texts below have no adErr number beside them; their codes are
// XACT_E_XTIONEXISTS and XACT_E_NOTRANSACTION in ado_types.h.
inline constexpr char16_t kTransactionExists[] =
    u"Only one transaction can be active on this session.";
inline constexpr char16_t kNoTransaction[] = u"No transaction is active.";

}  // namespace qx::ado::text
