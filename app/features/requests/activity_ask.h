#pragma once
// The block a task card shows under the title of a card caught for the person (origin
// "ask"): where it came from, when it comes up again, up to two quick actions and the
// three verbs that settle it ("Done", "Not now", "Not useful"). The block is
// ActivityAsk.qml; this is its model.
//
// A verb is saved on the main backend (POST /api/v1/asks/{id}/{verb}?m=card, one at a
// time); the card's new state then reaches the board through the card store like any
// other change, so the card itself is never changed here. A card of another origin
// shows nothing. A closed card (done or dropped) shows only its from line, its
// verdict and the message of the last save.

#include "features/loops/model/loop.h"
#include "features/loops/model/loop_ask.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class ActivityAsk : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityAskModel)
    // The card as stored, with its "id".
    Q_PROPERTY(QVariantMap card READ cardData WRITE setCardData NOTIFY cardChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY cardChanged)
    Q_PROPERTY(bool closed READ closed NOTIFY cardChanged)
    Q_PROPERTY(QString fromLine READ fromLine NOTIFY cardChanged)
    Q_PROPERTY(QString whenLine READ whenLine NOTIFY cardChanged)
    Q_PROPERTY(QString verdictLine READ verdictLine NOTIFY cardChanged)
    // The first two actions: maps {"label", "icon"}.
    Q_PROPERTY(QVariantList actions READ actionRows NOTIFY cardChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY saveChanged)
    Q_PROPERTY(QString message READ message NOTIFY saveChanged)

public:
    static constexpr const char *kDone = "done";
    static constexpr const char *kLater = "later";
    static constexpr const char *kNotUseful = "not-useful";
    static constexpr qint64 kSaveTimeoutMs = 20'000;
    static constexpr int kActionsShown = 2;
    static constexpr const char *kLaterSaved = "Okay. I'll bring it up next time.";
    static constexpr const char *kSaveFailed = "Could not save this change. Please try again.";
    static constexpr const char *kOpenFailed = "Couldn't open that link.";
    static constexpr int kOpenFailedMs = 3000;

    // Opens an address in the application the system chooses; false when it could not.
    using Opener = std::function<bool(const QUrl &)>;

    explicit ActivityAsk(QObject *parent = nullptr);
    ~ActivityAsk() override;

    // The backend path of a verb: the card id is one path segment.
    static QString pathFor(const QString &cardId, const QString &verb);
    // Test seam: stands in for the system's opener until set back to none.
    static void setOpener(Opener opener);

    void setCard(const Loop &card);
    QVariantMap cardData() const { return m_data; }
    void setCardData(const QVariantMap &data);
    const std::optional<Loop> &card() const { return m_card; }

    bool shown() const;
    bool closed() const;
    QString fromLine() const;
    QString whenLine() const;
    QString verdictLine() const;
    QList<AskAction> shownActions() const;
    QVariantList actionRows() const;
    bool busy() const { return m_busy; }
    const QString &message() const { return m_message; }

    // Saves "done", "later" or "not-useful"; nothing while a save runs.
    Q_INVOKABLE void save(const QString &verb);
    // Opens the action's address; on failure shows a snack bar and answers false.
    Q_INVOKABLE bool openAction(int index);

Q_SIGNALS:
    void cardChanged();
    void saveChanged();

private:
    void finishSave(const QString &verb, bool saved);

    QVariantMap m_data;
    std::optional<Loop> m_card;
    bool m_busy = false;
    QString m_message;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
