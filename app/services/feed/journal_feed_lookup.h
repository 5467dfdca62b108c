#pragma once
// Looking up one post of the public feed by id: a feed post of "quill_feed_posts"
// that is published and not removed (or is the signed-in person's own), else a
// published journal entry of "journals". Gives the post's map with "id" added, or
// none when missing or not visible; failures give none and are logged
// ("Error fetching entry: ...").

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

QCoro::Task<std::optional<QVariantMap>> fetchJournalEntryById(QString id);

} // namespace qm
