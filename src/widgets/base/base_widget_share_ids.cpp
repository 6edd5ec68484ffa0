// The share identifiers a widget has sent, kept in its record's "sync_shares".
#include "widgets/base/base_widget.h"

#include "widgets/base/widget_host.h"

namespace {

// Identifiers are compared as integers, whether stored as numbers or texts.
bool same_share(const Record& stored, qint64 share_id) {
    if (stored.is_number_integer())
        return stored.get<qint64>() == share_id;
    if (stored.is_number_float())
        return stored.get<double>() == double(share_id);
    if (stored.is_string()) {
        bool ok = false;
        const qint64 id = rec::q(stored.get<std::string>()).trimmed().toLongLong(&ok);
        return ok && id == share_id;
    }
    return false;
}

} // namespace

void BaseWidget::add_sync_share(qint64 share_id) {
    if (!sync_shares.is_array())
        sync_shares = Record::array();
    bool present = false;
    for (const Record& stored : sync_shares)
        present = present || same_share(stored, share_id);
    if (!present)
        sync_shares.push_back(share_id);
    apply_share_state();
    if (main_app)
        trigger_save();
}
