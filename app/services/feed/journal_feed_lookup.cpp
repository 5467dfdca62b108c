#include "services/feed/journal_feed_lookup.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm {

QCoro::Task<std::optional<QVariantMap>> fetchJournalEntryById(QString id) {
    try {
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            co_return std::nullopt;
        auto &store = platform::Platform::instance().documents();
        const auto postRef = platform::DocumentStore::doc(QString::fromUtf8("quill_feed_posts/") + id);
        const platform::DocumentSnapshot post = co_await store.get(postRef);
        if (post.exists) {
            QVariantMap data = post.data;
            const auto user = platform::Platform::instance().auth().currentUser();
            const QString owner = readString(data, {QString::fromUtf8("userId")});
            const QString status =
                readString(data, {QString::fromUtf8("status")}, QString::fromUtf8("published")).toLower();
            const bool removed = readBool(data, {QString::fromUtf8("removed"), QString::fromUtf8("isRemoved")});
            const bool own = user && !owner.isEmpty() && owner == user->uid;
            if ((!removed && status == QLatin1String("published")) || own) {
                data.insert(QString::fromUtf8("id"), id);
                co_return data;
            }
            co_return std::nullopt;
        }
        const auto journalRef = platform::DocumentStore::doc(QString::fromUtf8("journals/") + id);
        const platform::DocumentSnapshot journal = co_await store.get(journalRef);
        if (!journal.exists)
            co_return std::nullopt;
        QVariantMap data = journal.data;
        data.insert(QString::fromUtf8("id"), id);
        co_return data;
    } catch (const std::exception &error) {
        log::print(QString::fromUtf8("Error fetching entry: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace qm
