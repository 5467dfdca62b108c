#pragma once
// The frame of the phone layout's journal screen around its list: the current avatar
// in the top bar, where each item of the menu leads, the tab the screen opens on and
// the composer's focus, which it takes only when asked.
//
// Of two overlapping avatar loads only the later one is shown, and none is shown after
// the account changed meanwhile; a failed load keeps the avatar shown before.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class HomeController;

class JournalScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The avatar's picture address ("imageUrl"), empty when it has none.
    Q_PROPERTY(QString avatarImage READ avatarImage NOTIFY avatarChanged)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY avatarChanged)
    Q_PROPERTY(bool avatarLoading READ avatarLoading NOTIFY avatarChanged)

public:
    static constexpr int kFocusDelayMs = 300;

    explicit JournalScreenController(QObject *parent = nullptr);
    ~JournalScreenController() override;

    // Tests hand the controller its home controller; without one it looks up the
    // registered one when it starts.
    void attach(std::shared_ptr<HomeController> home);

    QString avatarImage() const;
    QString avatarName() const;
    bool avatarLoading() const { return m_avatarLoading; }

    // The screen is shown: it is remembered as the last screen, the avatar loads, and
    // it loads again whenever the current avatar changes.
    Q_INVOKABLE void start();
    QCoro::Task<void> loadAvatar();
    // Asks for the composer's focus 300 ms from now (composerFocusWanted), unless the
    // screen has gone meanwhile.
    Q_INVOKABLE void focusComposerSoon();
    // The tab settled: remembered for the next time the journal opens without one.
    Q_INVOKABLE void tabSettled(int tab);

    // Where a menu item leads: {"tab": 1} for the feed, else {"screen", "name",
    // "arguments"} for the page to push; empty for a value outside the menu.
    Q_INVOKABLE static QVariantMap menuDestination(int item);
    // The tab to open on: the given one clamped to 0-1, else the remembered tab.
    Q_INVOKABLE static int openingTab(const QVariant &initialTab);

Q_SIGNALS:
    void avatarChanged();
    void composerFocusWanted();

private:
    static QString signedInUid();

    std::shared_ptr<HomeController> m_home;
    QVariantMap m_avatar;
    bool m_avatarLoading = true;
    int m_generation = 0;
    bool m_started = false;
    quint64 m_focusTimer = 0;
    QMetaObject::Connection m_avatarWatch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
