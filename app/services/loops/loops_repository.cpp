#include "services/loops/loops_repository.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QDateTime>

#include <stdexcept>

namespace qm {

namespace {

QString cardPath(const QString &uid, const QString &cardId) {
    return QStringLiteral("users/") + uid + QStringLiteral("/loops/") + cardId;
}

QString signedInUid() {
    const std::optional<QString> uid = LoopsRepository::uid();
    if (!uid)
        throw std::runtime_error("Not signed in");
    return *uid;
}

QDateTime timeOf(const QVariant &value) {
    const QString text = scalarText(value).trimmed();
    if (text.isEmpty())
        return {};
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time;
}

// A run that has not come to an end yet.
bool runIsOpen(const QVariantMap &card) {
    if (!isMap(card.value(QStringLiteral("run"))))
        return false;
    static const QStringList ended{QStringLiteral("done"), QStringLiteral("failed"), QStringLiteral("abandoned"),
                                   QStringLiteral("cancelled"), QStringLiteral("stopped")};
    const QString status =
        scalarText(mapOf(card.value(QStringLiteral("run"))).value(QStringLiteral("status"))).trimmed().toLower();
    return !ended.contains(status);
}

} // namespace

QString LoopsRepository::timeText(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

std::optional<QString> LoopsRepository::uid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        return std::nullopt;
    return user->uid;
}

QCoro::Task<std::optional<QVariantMap>> LoopsRepository::fetchLoop(QString cardId) {
    const QString path = cardPath(signedInUid(), cardId);
    auto reading = platform::Platform::instance().documents().get(platform::DocumentStore::doc(path));
    const platform::DocumentSnapshot snapshot = co_await std::move(reading);
    if (!snapshot.exists)
        co_return std::nullopt;
    QVariantMap card = snapshot.data;
    card.insert(QStringLiteral("id"), cardId);
    co_return card;
}

QCoro::Task<void> LoopsRepository::markDone(QVariantMap card) {
    const QString path = cardPath(signedInUid(), scalarText(card.value(QStringLiteral("id"))));
    const QString now = timeText(Clock::instance().now());
    QVariantMap fields{{QStringLiteral("state"), QStringLiteral("done")},
                       {QStringLiteral("closed_at"), now},
                       {QStringLiteral("next_fire_at"), platform::FieldValue::deleteField()}};
    if (runIsOpen(card)) {
        fields.insert(QStringLiteral("run.status"), QStringLiteral("done"));
        fields.insert(QStringLiteral("run.finished_at"), now);
        fields.insert(QStringLiteral("run.updated_at"), now);
    }
    auto writing = platform::Platform::instance().documents().update(platform::DocumentStore::doc(path), fields);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::snooze(QVariantMap card, qint64 seconds) {
    const QString path = cardPath(signedInUid(), scalarText(card.value(QStringLiteral("id"))));
    const QDateTime now = Clock::instance().now();
    QDateTime from = timeOf(card.value(QStringLiteral("next_fire_at")));
    if (!from.isValid())
        from = timeOf(card.value(QStringLiteral("due_at")));
    const QString snoozedFrom = from.isValid() ? timeText(from) : timeText(now);
    if (!from.isValid() || from <= now)
        from = now;
    const QString due = timeText(from.addSecs(seconds));
    const QVariantMap fields{{QStringLiteral("due_at"), due},
                             {QStringLiteral("next_fire_at"), due},
                             {QStringLiteral("has_time"), true},
                             {QStringLiteral("state"), QStringLiteral("scheduled")},
                             {QStringLiteral("snoozed_from"), snoozedFrom},
                             {QStringLiteral("last_fired_at"), platform::FieldValue::deleteField()},
                             {QStringLiteral("fired_by"), platform::FieldValue::deleteField()}};
    auto writing = platform::Platform::instance().documents().update(platform::DocumentStore::doc(path), fields);
    co_await std::move(writing);
}

} // namespace qm
