#include "desktop/shell/desktop_shell_controller.h"

#include "desktop/shell/music_studio_popup_state.h"
#include "desktop/window/desktop_window_service.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/music/player/background_music_service.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <algorithm>

namespace qm {

DesktopShellController::DesktopShellController(platform::SettingsBox *settings, QObject *parent)
    : QObject(parent), m_settings(settings) {
    // Going anywhere closes the music studio's pop-up.
    closeStudioPopup = [] { MusicStudioPopupState::instance().close(); };
    // The agent's label follows the primary agent's name. Only the label changes: the
    // destination itself stays, so nothing that follows it is asked again (a page built
    // while the registry loads would otherwise see its destination change under it).
    connect(this, &DesktopShellController::destinationChanged, this, &DesktopShellController::destinationLabelChanged);
    connect(this, &DesktopShellController::destinationChanged, this, &DesktopShellController::currentPlaceChanged);
    connect(&AgentRegistry::instance(), &AgentRegistry::changed, this, [this] {
        Q_EMIT labelsChanged();
        if (m_destination == QmDest::agent)
            Q_EMIT destinationLabelChanged();
    });
}

DesktopShellController::~DesktopShellController() = default;

DesktopShellController &DesktopShellController::ensureRegistered() {
    auto &services = Services::instance();
    if (!services.isRegistered<DesktopShellController>()) {
        auto controller = services.put(deletedLater(new DesktopShellController(nullptr)));
        controller->onInit();
    }
    return *services.get<DesktopShellController>();
}

bool DesktopShellController::isRegistered() { return Services::instance().isRegistered<DesktopShellController>(); }

DesktopShellController *DesktopShellController::create(QQmlEngine *, QJSEngine *) {
    auto *controller = &ensureRegistered();
    QJSEngine::setObjectOwnership(controller, QJSEngine::CppOwnership);
    return controller;
}

void DesktopShellController::resetForTests() {
    Services::instance().remove<DesktopShellController>({}, true);
    setPrimaryAgentNameForTests(std::nullopt);
    // The studio's flag goes with the shell that clears it: a case that left the studio
    // open would otherwise have the next page open it before it is in a window.
    MusicStudioPopupState::instance().close();
}

platform::SettingsBox &DesktopShellController::settings() const {
    return m_settings ? *m_settings : platform::Platform::instance().settings();
}

void DesktopShellController::onInit() {
    try {
        const QVariant stored = settings().get(QString::fromLatin1(kLastDestinationKey));
        bool ok = false;
        const double value = stored.toDouble(&ok);
        if (stored.isValid() && ok && value == double(int(value)) && value >= 0 && value < kDestinationCount) {
            m_destination = QmDest(int(value));
            Q_EMIT destinationChanged();
        }
        const QVariant pinned = settings().get(QString::fromLatin1(kRailPinnedKey));
        if (pinned.isValid() && pinned.typeId() == QMetaType::Bool) {
            const bool wasExpanded = railIsExpanded();
            m_railPinned = pinned.toBool();
            Q_EMIT railPinnedChanged();
            if (wasExpanded != railIsExpanded())
                Q_EMIT railIsExpandedChanged();
        }
    } catch (...) {
        // An unreadable settings box leaves the defaults.
    }
}

QString DesktopShellController::destinationLabel() const {
    if (const QmDestination *row = destinationRow(m_destination))
        return row->label();
    // The destinations the palette alone opens are named as the palette names them, so
    // the breadcrumb says where the person went.
    for (const QmDestination &row : kPaletteOnlyDestinations()) {
        if (row.destination == m_destination)
            return row.label();
    }
    return {};
}

void DesktopShellController::setRouteDepth(int depth) {
    depth = std::max(1, depth);
    if (m_routeDepth == depth)
        return;
    m_routeDepth = depth;
    Q_EMIT routeDepthChanged();
}

void DesktopShellController::setTopScreen(const QString &screen) {
    if (m_topScreen == screen)
        return;
    const int before = currentPlace();
    m_topScreen = screen;
    if (currentPlace() != before)
        Q_EMIT currentPlaceChanged();
}

int DesktopShellController::currentPlace() const {
    if (m_topScreen == QLatin1String(AppNavigator::kAvatarsScreen)) {
        if (m_destination == QmDest::settings || m_destination == QmDest::profile)
            return int(m_destination);
        return int(QmDest::profile);
    }
    return int(m_destination);
}

void DesktopShellController::setWorkspaceShown(bool shown) {
    if (m_workspaceShown == shown)
        return;
    m_workspaceShown = shown;
    Q_EMIT workspaceShownChanged();
}

void DesktopShellController::setPageFullScreen(bool on) {
    if (m_pageFullScreen == on)
        return;
    m_pageFullScreen = on;
    Q_EMIT pageFullScreenChanged();
}

void DesktopShellController::go(QmDest dest) {
    if (beforeGo)
        beforeGo();
    if (closeStudioPopup)
        closeStudioPopup();
    if (hasPushedRoute() && popToFirstRoute)
        popToFirstRoute();
    if (dest == m_destination) {
        // The page shown is asked for again: it goes back to its first page.
        Q_EMIT destinationReselected(int(dest));
        return;
    }
    hideContextRail();
    m_destination = dest;
    Q_EMIT destinationChanged();
    try {
        settings().put(QString::fromLatin1(kLastDestinationKey), int(dest));
    } catch (...) {
        // The switch stands even when it cannot be stored.
    }
}

void DesktopShellController::goTo(int dest) {
    if (dest >= 0 && dest < kDestinationCount)
        go(QmDest(dest));
}

void DesktopShellController::goToKey(const QString &key) {
    if (const auto dest = destinationFromKey(key))
        go(*dest);
}

void DesktopShellController::toggleRail() {
    const bool wasExpanded = railIsExpanded();
    m_railPinned = !m_railPinned;
    Q_EMIT railPinnedChanged();
    if (wasExpanded != railIsExpanded())
        Q_EMIT railIsExpandedChanged();
    try {
        settings().put(QString::fromLatin1(kRailPinnedKey), m_railPinned);
    } catch (...) {
    }
}

void DesktopShellController::showContextRail(const QString &title, QObject *content) {
    m_contextTitle = title;
    m_contextContent = content;
    m_contextSource.clear();
    Q_EMIT contextRailChanged();
}

void DesktopShellController::showContextRailView(const QString &title, const QUrl &view) {
    m_contextTitle = title;
    m_contextContent = nullptr;
    m_contextSource = view;
    Q_EMIT contextRailChanged();
}

void DesktopShellController::hideContextRail() {
    if (m_contextContent.isNull() && m_contextSource.isEmpty() && m_contextTitle.isEmpty())
        return;
    m_contextContent = nullptr;
    m_contextSource.clear();
    m_contextTitle.clear();
    Q_EMIT contextRailChanged();
}

void DesktopShellController::setActivityCount(int count) {
    count = std::max(count, -1);
    if (m_activityCount == count)
        return;
    m_activityCount = count;
    Q_EMIT activityCountChanged();
}

void DesktopShellController::onWindowWidth(double width) {
    const bool wasExpanded = railIsExpanded();
    const bool narrow = width < kNarrowWidth;
    const bool compact = width < kCompactWidth;
    if (narrow != m_narrow) {
        m_narrow = narrow;
        Q_EMIT narrowWindowChanged();
    }
    if (compact != m_compact) {
        m_compact = compact;
        Q_EMIT compactWindowChanged();
    }
    if (wasExpanded != railIsExpanded())
        Q_EMIT railIsExpandedChanged();
}

QVariantList DesktopShellController::navGroupsList() const {
    QVariantList out;
    for (const QmNavGroup &group : navGroups()) {
        QVariantList items;
        for (QmDest dest : group.destinations)
            items.append(destinationRow(dest)->toVariantMap());
        out.append(QVariantMap{{QStringLiteral("title"), group.title}, {QStringLiteral("items"), items}});
    }
    return out;
}

QVariantMap DesktopShellController::settingsItem() const { return destinationRow(QmDest::settings)->toVariantMap(); }
QVariantMap DesktopShellController::profileItem() const { return destinationRow(QmDest::profile)->toVariantMap(); }

QVariantMap DesktopShellController::destinationInfo(int dest) const {
    if (dest < 0 || dest >= kDestinationCount)
        return {};
    QVariantMap info = destinationPage(QmDest(dest));
    info.insert(QStringLiteral("key"), destinationKey(QmDest(dest)));
    const QmDestination *row = destinationRow(QmDest(dest));
    info.insert(QStringLiteral("label"), row ? row->label() : QString());
    return info;
}

// ---- the command palette ----

void DesktopShellController::showPalette() {
    if (m_paletteOpen)
        return;
    m_paletteOpen = true;
    Q_EMIT paletteOpenChanged();
}

void DesktopShellController::closePalette() {
    if (!m_paletteOpen)
        return;
    m_paletteOpen = false;
    Q_EMIT paletteOpenChanged();
}

QList<MusicTrack> DesktopShellController::readySongs() const {
    QList<MusicTrack> ready;
    if (!songSource)
        return ready;
    for (const MusicTrack &track : songSource()) {
        if (track.isReady())
            ready.append(track);
    }
    return ready;
}

namespace {
QString shownTitle(const MusicTrack &track) {
    return track.title && !track.title->isEmpty() ? *track.title : track.name;
}
} // namespace

QVariantList DesktopShellController::paletteResults(const QString &rawQuery) const {
    const QString query = rawQuery.trimmed().toLower();
    QVariantList out;
    QList<QmDestination> rows = kDestinationByEnum();
    rows.append(kPaletteOnlyDestinations());
    for (const QmDestination &row : std::as_const(rows)) {
        if (!row.label().toLower().contains(query))
            continue;
        out.append(QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("destination")},
            {QStringLiteral("dest"), int(row.destination)},
            {QStringLiteral("title"), row.label()},
            {QStringLiteral("subtitle"),
             row.shortcut.isEmpty() ? QStringLiteral("Go to") : QStringLiteral("Go to  ·  ") + row.shortcutLabel()},
            {QStringLiteral("icon"), row.icon},
            {QStringLiteral("glyph"), row.glyphName},
        });
    }
    if (query.isEmpty())
        return out;
    const QList<MusicTrack> ready = readySongs();
    struct Ranked {
        int rank;
        int index;
    };
    QList<Ranked> ranked;
    for (int i = 0; i < ready.size(); ++i) {
        const QString title = shownTitle(ready[i]).toLower();
        const QString artist = ready[i].artist().value_or(QString()).toLower();
        int rank = -1;
        if (title.startsWith(query))
            rank = 0;
        else if (title.contains(query))
            rank = 1;
        else if (artist.contains(query))
            rank = 2;
        if (rank >= 0)
            ranked.append({rank, i});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) { return a.rank < b.rank; });
    if (ranked.size() > kMaxSongResults)
        ranked.resize(kMaxSongResults);
    for (const Ranked &r : ranked) {
        const MusicTrack &track = ready[r.index];
        const QString artist = track.artist().value_or(QString());
        out.append(QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("song")},
            {QStringLiteral("index"), r.index},
            {QStringLiteral("title"), shownTitle(track)},
            {QStringLiteral("subtitle"),
             QStringLiteral("Play  ·  ") + (artist.isEmpty() ? QStringLiteral("Quillmere") : artist)},
            {QStringLiteral("icon"), QString(QChar(0xf04b))},
            {QStringLiteral("glyph"), QString()},
            {QStringLiteral("artwork"), track.artworkUrl.value_or(QString())},
        });
    }
    return out;
}

void DesktopShellController::runPaletteResult(const QString &query, int index) {
    const QVariantList results = paletteResults(query);
    if (results.isEmpty())
        return;
    const QVariantMap item = results.at(std::clamp(index, 0, int(results.size()) - 1)).toMap();
    closePalette();
    if (item.value(QStringLiteral("kind")).toString() == QLatin1String("destination")) {
        goTo(item.value(QStringLiteral("dest")).toInt());
        return;
    }
    const QList<MusicTrack> ready = readySongs();
    const int songIndex = item.value(QStringLiteral("index")).toInt();
    if (playSong && songIndex >= 0 && songIndex < ready.size())
        playSong(ready[songIndex], ready);
}

bool DesktopShellController::musicHasCurrentTrack() const {
    return BackgroundMusicService::instance().currentTrack().has_value();
}

void DesktopShellController::togglePlayPause() {
    if (musicHasCurrentTrack())
        spawn(BackgroundMusicService::instance().togglePlayPause());
}

// ---- the agent view's history sidebar ----

void DesktopShellController::hideAgentSidebar() {
    if (!m_agentSidebarVisible)
        return;
    m_agentSidebarVisible = false;
    Q_EMIT agentSidebarVisibleChanged();
}

void DesktopShellController::showAgentSidebar() {
    if (m_agentSidebarVisible)
        return;
    m_agentSidebarVisible = true;
    Q_EMIT agentSidebarVisibleChanged();
}

bool DesktopShellController::toggleAgentSidebar() {
    m_agentSidebarVisible = !m_agentSidebarVisible;
    Q_EMIT agentSidebarVisibleChanged();
    return m_agentSidebarVisible;
}

bool DesktopShellController::handleHistoryButton(int windowMode) {
    if (windowMode == int(QmWindowMode::dock))
        return true;
    toggleAgentSidebar();
    return false;
}

} // namespace qm
