#pragma once
// The one owner of the desktop workspace's state (QML singleton ShellController):
// which destination is shown, whether the person wants the rail expanded, whether
// the window is too narrow for the rail (below 820) or the context rail (below
// 1260), what the context rail shows, how many pages are pushed over the workspace
// and whether a page holds the window full screen.
//
// go() is the single way to change the destination: it runs the beforeGo hook
// (installed by the desktop entry: the full player collapses), closes the music
// studio pop-up, pops pushed pages, and, for another destination, empties the
// context rail, switches and stores the destination. The destination and the rail
// preference are kept in the settings box ("qm_desktop_last_destination",
// "qm_desktop_rail_pinned") and read once when the controller is registered.
//
// Also here: the command palette's open flag and its results (destinations, then
// songs of the music library ranked by where the query matches), and the agent
// view's history sidebar switch (DesktopAgentSidebar).

#include "desktop/shell/desktop_destinations.h"
#include "models/music_track.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;
class QQuickItem;

namespace qm {

namespace platform {
class SettingsBox;
}

class DesktopShellController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ShellController)
    QML_SINGLETON

    Q_PROPERTY(int destination READ destinationIndex NOTIFY destinationChanged)
    Q_PROPERTY(QString destinationKey READ destinationKeyText NOTIFY destinationChanged)
    Q_PROPERTY(QString destinationLabel READ destinationLabel NOTIFY destinationLabelChanged)
    Q_PROPERTY(bool railPinned READ railPinned NOTIFY railPinnedChanged)
    Q_PROPERTY(bool narrowWindow READ narrowWindow NOTIFY narrowWindowChanged)
    Q_PROPERTY(bool compactWindow READ compactWindow NOTIFY compactWindowChanged)
    Q_PROPERTY(bool railIsExpanded READ railIsExpanded NOTIFY railIsExpandedChanged)
    Q_PROPERTY(QObject *contextRailContent READ contextRailContent NOTIFY contextRailChanged)
    // A view of the module to load in the context rail instead of a given object.
    Q_PROPERTY(QUrl contextRailSource READ contextRailSource NOTIFY contextRailChanged)
    Q_PROPERTY(bool hasContextRail READ hasContextRail NOTIFY contextRailChanged)
    Q_PROPERTY(QString contextTitle READ contextTitle NOTIFY contextRailChanged)
    Q_PROPERTY(int routeDepth READ routeDepth WRITE setRouteDepth NOTIFY routeDepthChanged)
    // The destination the rail and the account chip mark as the person's place: the
    // destination, unless a page pushed over it has a place of its own.
    Q_PROPERTY(int currentPlace READ currentPlace NOTIFY currentPlaceChanged)
    // The workspace is on the root navigator (or nothing is routed yet). Before that
    // (sign-in and the first run) the rails are not drawn and the destination keys
    // do nothing: a destination would not show over those screens.
    Q_PROPERTY(bool workspaceShown READ workspaceShown WRITE setWorkspaceShown NOTIFY workspaceShownChanged)
    Q_PROPERTY(bool pageFullScreen READ pageFullScreen WRITE setPageFullScreen NOTIFY pageFullScreenChanged)
    Q_PROPERTY(bool paletteOpen READ paletteOpen NOTIFY paletteOpenChanged)
    Q_PROPERTY(bool agentSidebarVisible READ agentSidebarVisible NOTIFY agentSidebarVisibleChanged)
    // The number of activities waiting on the person for the rail's badge; -1 while no
    // activity source reports (the badge then shows nothing).
    Q_PROPERTY(int activityCount READ activityCount NOTIFY activityCountChanged)
    // How many destination pages the workspace has built (a return visit builds none).
    Q_PROPERTY(int builtPages READ builtPages NOTIFY builtPagesChanged)
    Q_PROPERTY(QVariantList navGroups READ navGroupsList NOTIFY labelsChanged)
    Q_PROPERTY(QVariantMap settingsItem READ settingsItem NOTIFY labelsChanged)
    Q_PROPERTY(QVariantMap profileItem READ profileItem NOTIFY labelsChanged)

public:
    static constexpr const char *kLastDestinationKey = "qm_desktop_last_destination";
    static constexpr const char *kRailPinnedKey = "qm_desktop_rail_pinned";
    static constexpr double kNarrowWidth = 820;
    static constexpr double kCompactWidth = 1260;
    static constexpr int kMaxSongResults = 12;

    // settings: where the two keys live (nullptr: the platform's settings box). No default
    // constructor, so that QML takes the registered controller from create().
    explicit DesktopShellController(platform::SettingsBox *settings, QObject *parent = nullptr);
    ~DesktopShellController() override;

    // The registered controller, registered (and onInit run) when there is none.
    static DesktopShellController &ensureRegistered();
    static bool isRegistered();
    static DesktopShellController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Reads the stored destination and rail preference.
    void onInit();

    QmDest destination() const { return m_destination; }
    int destinationIndex() const { return int(m_destination); }
    QString destinationKeyText() const { return destinationKey(m_destination); }
    // The label of the current destination's row, empty for one without a row.
    QString destinationLabel() const;
    bool railPinned() const { return m_railPinned; }
    bool narrowWindow() const { return m_narrow; }
    bool compactWindow() const { return m_compact; }
    bool railIsExpanded() const { return m_railPinned && !m_narrow; }
    bool hasPushedRoute() const { return m_routeDepth > 1; }
    QObject *contextRailContent() const { return m_contextContent.data(); }
    QUrl contextRailSource() const { return m_contextSource; }
    bool hasContextRail() const { return !m_contextContent.isNull() || !m_contextSource.isEmpty(); }
    QString contextTitle() const { return m_contextTitle; }
    int routeDepth() const { return m_routeDepth; }
    void setRouteDepth(int depth);
    // The screen of the page on top of the workspace, empty while none is pushed.
    QString topScreen() const { return m_topScreen; }
    void setTopScreen(const QString &screen);
    // My Avatars belongs to the account (the chip under the rail), and is one of
    // Settings' rows: over Settings or the profile it keeps that place, over any other
    // destination the chip is marked and no rail row. Any other pushed page is part of
    // the destination it was opened from.
    int currentPlace() const;
    bool workspaceShown() const { return m_workspaceShown; }
    void setWorkspaceShown(bool shown);
    bool pageFullScreen() const { return m_pageFullScreen; }
    void setPageFullScreen(bool on);

    int builtPages() const { return m_builtPages; }
    Q_INVOKABLE void notePageBuilt() {
        ++m_builtPages;
        Q_EMIT builtPagesChanged();
    }

    void go(QmDest dest);
    Q_INVOKABLE void goTo(int dest);
    Q_INVOKABLE void goToKey(const QString &key);
    Q_INVOKABLE void toggleRail();
    Q_INVOKABLE void showContextRail(const QString &title, QObject *content);
    // The same with a view address (a QML file the rail loads and keeps while shown).
    void showContextRailView(const QString &title, const QUrl &view);
    Q_INVOKABLE void hideContextRail();
    Q_INVOKABLE void onWindowWidth(double width);

    // Hooks installed by the desktop entry and the player side (closeStudioPopup
    // clears the music studio pop-up's flag unless replaced).
    std::function<void()> beforeGo;
    std::function<void()> closeStudioPopup;
    std::function<void()> popToFirstRoute;

    // The rail as QML draws it: [{title, items: [destination maps]}].
    QVariantList navGroupsList() const;
    QVariantMap settingsItem() const;
    QVariantMap profileItem() const;
    Q_INVOKABLE QVariantMap destinationInfo(int dest) const;

    // ---- the command palette ----
    bool paletteOpen() const { return m_paletteOpen; }
    Q_INVOKABLE void showPalette();
    Q_INVOKABLE void closePalette();
    // Results for a query: {title, subtitle, icon, glyph, kind ("destination" or
    // "song"), dest or index, artwork}.
    Q_INVOKABLE QVariantList paletteResults(const QString &query) const;
    // Runs a result of paletteResults(query): the palette closes first.
    Q_INVOKABLE void runPaletteResult(const QString &query, int index);
    // Where the palette's songs come from (the current avatar's library in order) and
    // how one is played in the context of the ready ones. Without a source the
    // palette lists destinations only.
    std::function<QList<MusicTrack>()> songSource;
    std::function<void(const MusicTrack &track, const QList<MusicTrack> &queue)> playSong;

    // Space plays or pauses the app-wide player when it has a current track.
    Q_INVOKABLE bool musicHasCurrentTrack() const;
    Q_INVOKABLE void togglePlayPause();

    // ---- the activity badge ----
    int activityCount() const { return m_activityCount; }
    // Set by the owner of the person's activities; -1 when it stops reporting.
    void setActivityCount(int count);

    // ---- the agent view's history sidebar ----
    bool agentSidebarVisible() const { return m_agentSidebarVisible; }
    Q_INVOKABLE void hideAgentSidebar();
    Q_INVOKABLE bool toggleAgentSidebar();
    // The agent chat's history button, in a window of the given mode: in the dock,
    // which has no room for the sidebar, it opens the history sheet (true: the caller
    // opens it, the sidebar's flag stays); elsewhere it shows or hides the sidebar.
    Q_INVOKABLE bool handleHistoryButton(int windowMode);
    void showAgentSidebar();

    // Tests.
    static void resetForTests();

Q_SIGNALS:
    void destinationChanged();
    // The destination already shown was asked for again (a tap on its rail row): its
    // page closes what it opened over its first page.
    void destinationReselected(int dest);
    // The shown destination or its label (the agent page is named after the agent).
    void destinationLabelChanged();
    void railPinnedChanged();
    void narrowWindowChanged();
    void compactWindowChanged();
    void railIsExpandedChanged();
    void contextRailChanged();
    void routeDepthChanged();
    void currentPlaceChanged();
    void workspaceShownChanged();
    void pageFullScreenChanged();
    void paletteOpenChanged();
    void agentSidebarVisibleChanged();
    void labelsChanged();
    void builtPagesChanged();
    void activityCountChanged();

private:
    platform::SettingsBox &settings() const;
    QList<MusicTrack> readySongs() const;

    platform::SettingsBox *m_settings = nullptr;
    QmDest m_destination = QmDest::journal;
    bool m_railPinned = true;
    bool m_narrow = false;
    bool m_compact = false;
    QPointer<QObject> m_contextContent;
    QUrl m_contextSource;
    QString m_contextTitle;
    int m_routeDepth = 1;
    QString m_topScreen;
    bool m_workspaceShown = true;
    bool m_pageFullScreen = false;
    bool m_paletteOpen = false;
    bool m_agentSidebarVisible = true;
    int m_builtPages = 0;
    int m_activityCount = -1;
};

} // namespace qm
