#pragma once
// Watching live the screen of another of the person's computers while an agent works
// there. `WatchLive` holds the rules: whether an executor may be watched from here,
// which screen-offering computer of the roster (`CloudComputers`) stands for it, which
// executor works on a card, and opening the viewer for one computer at a time.
// `WatchLiveButtonModel` (QML) is the state of WatchLiveButton.qml, the small
// "Watch live" control beside work that runs elsewhere.
//
// The desktop frame installs the opener of the remote screen page; without one (a
// screen shown outside the frame) the default says on a notice that there is no viewer
// here and opens nothing.

#include "features/loops/model/loop.h"
#include "services/local/computers/cloud_computers.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class WatchLive {
public:
    static constexpr const char *kLabel = "Watch live";
    static constexpr const char *kViewerMissing = "The remote screen viewer is not available in this version yet.";

    using RosterRefresh = std::function<QCoro::Task<void>()>;
    using SelfIds = std::function<QSet<QString>()>;
    // Opens the viewer of a computer for a view (its context object); completes when
    // the viewer has been closed.
    using Opener = std::function<QCoro::Task<void>(QObject *context, CloudComputer computer)>;

    // Whether the executor may be watched from here: not blank, not a browser tab
    // ("web:"), not one of the self ids as it is or in lower case.
    static bool mayWatch(const QString &executor, const QSet<QString> &selfIds);
    // The first computer of the roster offering a desktop screen ("desktop.screen", or
    // "android.instance" named "desktop") whose device id, name or other ids are the
    // executor (names also compared in lower case); none for a blank or "web:" executor.
    static std::optional<CloudComputer> computerFor(const QString &executor, const QList<CloudComputer> &roster);
    // The computer whose screen may be watched now: allowed, found, running and not this
    // computer (by any self id it answers to, or its name in lower case).
    static std::optional<CloudComputer> watchable(const QString &executor, const QList<CloudComputer> &roster,
                                                  const std::optional<QSet<QString>> &self = std::nullopt);
    // The executor that works on a card: its own while its run is active, else that of
    // the first related card (the steps of its run) whose run is active and names one;
    // empty for a card whose run is not active.
    static QString clientOf(const Loop &card, const QList<Loop> &related = {});
    // Opens the viewer unless one is being opened or is open (then at once). A failing
    // opener clears the flag and its failure goes on to the caller.
    static QCoro::Task<void> open(QObject *context, CloudComputer computer);
    // A viewer is being opened or is open.
    static bool viewerOpen();

    // The hooks: the roster's refresh (CloudComputers, unforced), the self ids (this
    // installation's device id and this computer's host name in lower case, each when
    // it can be read) and the opener. nullptr restores the default.
    static void setRefreshRoster(RosterRefresh refresh);
    static void setSelfIds(SelfIds selfIds);
    static void setOpener(Opener opener);
    static QCoro::Task<void> refreshRoster();
    static QSet<QString> selfIds();
    static QSet<QString> defaultSelfIds();
};

class WatchLiveButtonModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WatchLiveButtonModel)
    // The executor id of the work (a run's device).
    Q_PROPERTY(QString executor READ executor WRITE setExecutor NOTIFY changed)
    // Whether there is a computer to watch (the control draws nothing otherwise).
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString computerName READ computerName NOTIFY changed)
    Q_PROPERTY(QString label READ label CONSTANT)

public:
    explicit WatchLiveButtonModel(QObject *parent = nullptr);

    const QString &executor() const { return m_executor; }
    void setExecutor(const QString &executor);
    bool available() const { return m_computer.has_value(); }
    QString computerName() const { return m_computer ? m_computer->deviceName : QString(); }
    QString label() const { return QString::fromLatin1(WatchLive::kLabel); }
    const std::optional<CloudComputer> &computer() const { return m_computer; }

    // The control came into view: refreshes the roster, the first time only.
    Q_INVOKABLE void appear();
    // Opens the viewer of the computer for the view.
    Q_INVOKABLE void open(QObject *context);

Q_SIGNALS:
    void changed();

private:
    void refresh();

    QString m_executor;
    std::optional<QSet<QString>> m_selfIds;
    std::optional<CloudComputer> m_computer;
    bool m_appeared = false;
};

} // namespace qm
