#include "services/publishing/reviews/posting_review_policy_service.h"

#include "core/account_scope.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/user_doc_stream.h"

#include <QMetaObject>
#include <QPointer>

namespace qm {

namespace {

const QString kPolicyPreferences = QStringLiteral("postingPreferences");
const QString kPolicyRequireReview = QStringLiteral("requireReviewBeforePosting");

bool policyIsBool(const QVariant &value) { return value.typeId() == QMetaType::Bool; }

} // namespace

ReviewRequiredWatch::~ReviewRequiredWatch() = default;

void ReviewRequiredWatch::take(bool required) {
    if (m_last == required)
        return;
    m_last = required;
    Q_EMIT value(required);
}

bool PostingReviewPolicyService::readRequireReview(const std::optional<QVariantMap> &userDocument) {
    if (!userDocument)
        return true;
    const QVariant preferences = userDocument->value(kPolicyPreferences);
    if (preferences.typeId() == QMetaType::QVariantMap) {
        const QVariant nested = preferences.toMap().value(kPolicyRequireReview);
        if (policyIsBool(nested))
            return nested.toBool();
    }
    const QVariant top = userDocument->value(kPolicyRequireReview);
    if (policyIsBool(top))
        return top.toBool();
    return true;
}

std::unique_ptr<ReviewRequiredWatch> PostingReviewPolicyService::watchReviewRequired() {
    std::unique_ptr<ReviewRequiredWatch> watch(new ReviewRequiredWatch());
    if (currentAccountId().isEmpty()) {
        // Fired after the caller had the chance to connect.
        QPointer<ReviewRequiredWatch> guard(watch.get());
        QMetaObject::invokeMethod(
            watch.get(),
            [guard] {
                if (!guard)
                    return;
                guard->take(true);
                Q_EMIT guard->finished();
            },
            Qt::QueuedConnection);
        return watch;
    }
    watch->m_doc = UserDocStream::watch();
    ReviewRequiredWatch *raw = watch.get();
    // A missing document arrives as an empty map, which answers true; errors bring no value.
    QObject::connect(watch->m_doc.get(), &UserDocWatch::snapshot, raw,
                     [raw](const QVariantMap &data) { raw->take(readRequireReview(data)); });
    return watch;
}

QCoro::Task<bool> PostingReviewPolicyService::isReviewRequired() {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return true;
    if (const std::optional<QVariantMap> latest = UserDocStream::latestData())
        co_return readRequireReview(*latest);
    try {
        const platform::DocumentReference document = platform::DocumentStore::doc(QStringLiteral("users/%1").arg(uid));
        const platform::DocumentSnapshot snapshot = co_await platform::Platform::instance().documents().get(document);
        std::optional<QVariantMap> data;
        if (snapshot.exists)
            data = snapshot.data;
        co_return readRequireReview(data);
    } catch (const std::exception &) {
        co_return true;
    }
}

QCoro::Task<void> PostingReviewPolicyService::setReviewRequired(bool required) {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return;
    const QVariantMap preferences{{kPolicyRequireReview, required},
                                  {QStringLiteral("updatedAt"), platform::FieldValue::serverTimestamp()}};
    const QVariantMap fields{{kPolicyPreferences, preferences}, {kPolicyRequireReview, required}};
    const platform::DocumentReference document = platform::DocumentStore::doc(QStringLiteral("users/%1").arg(uid));
    co_await platform::Platform::instance().documents().set(document, fields, platform::SetOptions::mergeAll());
}

} // namespace qm
