#pragma once
// The activity cards of the signed-in account: the documents users/{uid}/loops/{card
// id} in the document store. What is here so far: reading one card, marking it done
// and moving its due time on (a toast's "Done" and "In 1 hour").

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class LoopsRepository {
public:
    // The signed-in account's uid, or none.
    static std::optional<QString> uid();
    // The card's fields (with "id"), or none when it does not exist. Throws "Not signed
    // in" without an account and when the store cannot be read.
    static QCoro::Task<std::optional<QVariantMap>> fetchLoop(QString cardId);
    // State "done", closed now, no next fire time; an open run is finished with it.
    static QCoro::Task<void> markDone(QVariantMap card);
    // Due again `seconds` after its next fire time (else its due time, else now; now
    // also when that time has passed), with a time of day, scheduled, not yet fired.
    static QCoro::Task<void> snooze(QVariantMap card, qint64 seconds);

    // The time form of the cards' fields: UTC ISO-8601 with milliseconds.
    static QString timeText(const QDateTime &time);
};

} // namespace qm
