#pragma once
// The frame of the phone layout's journal screen around its list: the current avatar
// in the top bar, where each item of the menu leads, the tab the screen opens on and
// the composer's focus, which it takes only when asked.
//
// Of two overlapping avatar loads only the later one is shown, and none is shown after
// the account changed meanwhile; a failed load keeps the avatar shown before.
//
// The first-use tour: a person with no entries anywhere (loaded, stored on this
// computer, in the cloud journal or counted on the user document) is shown three
// steps: the entry field, then (with a sample entry written in) the send button, then
// the first entry card, which opens the entry's page in its own tour.

#include "features/journal/journal_composer_controller.h"

#include <QObject>
#include <QPointer>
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
    // The composer the tour writes its sample entry into and sends.
    Q_PROPERTY(qm::JournalComposerController *composer MEMBER m_composer NOTIFY composerChanged)
    // "" (no tour step), "input", "send" or "entryCard".
    Q_PROPERTY(QString tourStep READ tourStep NOTIFY tourChanged)
    Q_PROPERTY(QString tourText READ tourText NOTIFY tourChanged)
    // The top bar and the agent button show; a scroll toward the end of a list hides
    // them, one toward its start or a change of tab shows them again.
    Q_PROPERTY(bool barsShown READ barsShown NOTIFY barsChanged)
    // The avatar gate let the person through: the tour may be offered.
    Q_PROPERTY(bool avatarReady READ avatarReady NOTIFY tourChanged)

public:
    static constexpr int kFocusDelayMs = 300;
    static constexpr const char *kSampleEntry = "Just arrived in Quillmere and this is my first journal entry.";
    static constexpr int kTourTries = 3;
    static constexpr int kFirstTryMs = 600;
    static constexpr int kNextTryMs = 500;
    static constexpr int kSendStepMs = 300;
    static constexpr int kCardStepMs = 500;

    explicit JournalScreenController(QObject *parent = nullptr);
    ~JournalScreenController() override;

    // Tests hand the controller its home controller; without one it looks up the
    // registered one when it starts.
    void attach(std::shared_ptr<HomeController> home);

    QString avatarImage() const;
    QString avatarName() const;
    bool avatarLoading() const { return m_avatarLoading; }

    // The screen is shown: it is remembered as the last screen, the avatar loads, and
    // it loads again whenever the current avatar changes; the tab shell's journal
    // requests are followed (tabRequested).
    Q_INVOKABLE void start();
    QCoro::Task<void> loadAvatar();
    // Asks for the composer's focus 300 ms from now (composerFocusWanted), unless the
    // screen has gone meanwhile.
    Q_INVOKABLE void focusComposerSoon();
    // The avatar list is being opened over the screen: the current avatar is noted.
    Q_INVOKABLE void avatarListOpened();
    // The avatar list closed. When another avatar became current there, the avatar, the
    // entries and then the feed are loaded again (avatarListChanged).
    Q_INVOKABLE void avatarListClosed();
    QCoro::Task<void> afterAvatarList(QString before);
    // The tab settled: remembered for the next time the journal opens without one.
    Q_INVOKABLE void tabSettled(int tab);
    bool barsShown() const { return m_barsShown; }
    // The person scrolled a list by delta (positive toward its end).
    Q_INVOKABLE void listScrolledBy(qreal delta);
    // The person's list moved from fromY to toY, its content resting between top and
    // end. Only the part of the move inside that range counts: a bounce past an end
    // and its way back, or an end that moved because the bars changed the list's
    // height, are not a scroll of the person.
    Q_INVOKABLE void listMoved(qreal fromY, qreal toY, qreal top, qreal end);

    QString tourStep() const { return m_tourStep; }
    QString tourText() const { return tourTextFor(m_tourStep); }
    static QString tourTextFor(const QString &step);

    // Offers the tour's first step, once per screen: to a signed-in person without
    // entries anywhere, after 600 ms and up to two more tries 500 ms apart. Each try
    // asks the screen through inputStepDue, which answers with startInputStep or, while
    // another page covers the journal, with tourCovered (the offer may come again).
    Q_INVOKABLE void offerTour();
    // The screen is up: the avatar gate is asked (a person without an avatar is sent to
    // the avatar flow) and, once it lets the person through, the tour is offered.
    Q_INVOKABLE void passGate();
    QCoro::Task<void> runGate();
    bool avatarReady() const { return m_avatarReady; }
    QCoro::Task<void> runTourOffer();
    Q_INVOKABLE void startInputStep();
    Q_INVOKABLE void tourCovered();
    // The highlighted control of the current step was tapped.
    Q_INVOKABLE void tourTapped();
    // Whether the person has entries anywhere; a cloud read that fails counts as none.
    QCoro::Task<bool> hasEntriesAnywhere();
    // The tour's entry opened: unlocked for reading first, then counted as done.
    QCoro::Task<void> openFromTour(QString id);

    // Where a menu item leads: {"tab": 1} for the feed, else {"screen", "name",
    // "arguments"} for the page to push; empty for a value outside the menu.
    Q_INVOKABLE static QVariantMap menuDestination(int item);
    // The tab to open on: the given one clamped to 0-1, else the remembered tab.
    Q_INVOKABLE static int openingTab(const QVariant &initialTab);

Q_SIGNALS:
    void avatarChanged();
    void composerFocusWanted();
    // The program came back to the foreground with the journal in front.
    void focusDropWanted();
    // The tab shell asked for a tab (clamped to 0-1), and maybe for the composer.
    void tabRequested(int tab, bool focusComposer);
    void composerChanged();
    void tourChanged();
    void barsChanged();
    void inputStepDue();
    // The tour's last step opens the first entry on its page, in the page's own tour.
    void tourOpenRequested(const QString &entryId);
    // Another avatar was chosen in the avatar list; its avatar, entries and feed are in.
    void avatarListChanged();

private:
    static QString signedInUid();

    void setTourStep(const QString &step);
    bool homeHasEntries() const;

    std::shared_ptr<HomeController> m_home;
    QPointer<JournalComposerController> m_composer;
    QString m_tourStep;
    bool m_tourChecked = false;
    bool m_barsShown = true;
    void setBarsShown(bool shown);
    bool m_tourCovered = false;
    bool m_avatarReady = false;
    QVariantMap m_avatar;
    bool m_avatarLoading = true;
    int m_generation = 0;
    bool m_started = false;
    bool m_avatarListOpen = false;
    QString m_avatarAtList;
    quint64 m_focusTimer = 0;
    QMetaObject::Connection m_avatarWatch;
    QMetaObject::Connection m_tabWatch;
    QMetaObject::Connection m_resumeWatch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
