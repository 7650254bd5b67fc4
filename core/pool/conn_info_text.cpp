/*
 * Builds the bracketed text by filling the head template with the address, counters, flag and
 * type, then adding the labelled strings that are present.
 */
#include "core/pool/conn_info_text.h"

#include "core/log/password_scrubber.h"
#include "core/module/text_format.h"
#include "core/pool/pool_log.h"

std::u16string ConnInfoText(const ConnInfoTextIds& ids, const ConnInfoFields& fields) {
    // The arguments follow the order of the head text's placeholders, so the two must change
    // together.
    std::u16string text = FormatText(
        pool_log::Text(ids.head),
        {fields.address, fields.cumulativeUses, fields.currentUses, fields.busy, fields.type});
    auto append = [&text](UINT label, const qx::Bstr& field, bool scrub) {
        if (field.is_null()) return;
        text += pool_log::Text(label);
        text += scrub ? ScrubPasswords(field.view()) : std::u16string(field.view());
    };
    append(ids.server, fields.server, false);
    append(ids.database, fields.database, false);
    append(ids.connectionString, fields.connectionString, true);
    append(ids.user, fields.user, false);
    text += u"]";
    return text;
}
