#pragma once
// One device ask (a record of the person's browser_approvals, raised by the approval
// gate of this or another computer) as a full request card: the question and why in
// the ask's words, what it touches, and "allow", "deny" and, with a remember label,
// "always" while it waits; its outcome once answered, lapsed or stopped. A press records
// the decision on the ask; the card shows it answered when the record took it, and not
// delivered (answerable again) when it did not. BrowserApprovalCard.qml draws it.

#include "features/requests/card/request_card.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace qm {

class BrowserApprovalCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The ask's record (with its "id").
    Q_PROPERTY(QVariantMap record READ record WRITE setRecord NOTIFY recordChanged)
    // Whether an answer tells the thread (live cards only).
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY recordChanged)
    Q_PROPERTY(qm::RequestCardModel *card READ card CONSTANT)
    // "browser_approval_" and the ask's id.
    Q_PROPERTY(QString key READ key NOTIFY recordChanged)

public:
    explicit BrowserApprovalCardModel(QObject *parent = nullptr);

    QVariantMap record() const { return m_record; }
    void setRecord(const QVariantMap &record);
    bool live() const { return m_live; }
    void setLive(bool live);
    RequestCardModel *card() const { return m_card; }
    QString key() const;

    // Records the decision of a pressed button: "deny" a denial, "always" an approval
    // to remember, any other an approval; true when the record took it.
    QCoro::Task<bool> send(RequestButton button);

Q_SIGNALS:
    void recordChanged();
    // A live card's answer was stored: "allowed" or "denied", and when.
    void answered(const QString &answer, const QDateTime &at);

private:
    void rebuild();

    QVariantMap m_record;
    bool m_live = true;
    RequestCardModel *m_card = nullptr;
};

} // namespace qm
