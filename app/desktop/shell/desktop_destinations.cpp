#include "desktop/shell/desktop_destinations.h"

#include "services/agent/profiles/agent_registry.h"

namespace qm {

namespace {
std::optional<QString> g_agentNameForTests;

QString fa(char16_t code) { return QString(QChar(code)); }

} // namespace

QString destinationKey(QmDest dest) {
    static const QStringList keys = {
        QStringLiteral("journal"),     QStringLiteral("dashboard"),    QStringLiteral("agent"),
        QStringLiteral("videoStudio"), QStringLiteral("mediaLibrary"), QStringLiteral("music"),
        QStringLiteral("videos"),      QStringLiteral("feed"),         QStringLiteral("meditation"),
        QStringLiteral("places"),      QStringLiteral("scheduler"),    QStringLiteral("approvals"),
        QStringLiteral("analytics"),   QStringLiteral("messages"),     QStringLiteral("notifications"),
        QStringLiteral("reminders"),   QStringLiteral("settings"),     QStringLiteral("profile"),
    };
    return keys.value(int(dest));
}

std::optional<QmDest> destinationFromKey(const QString &key) {
    for (int i = 0; i < kDestinationCount; ++i) {
        if (destinationKey(QmDest(i)) == key)
            return QmDest(i);
    }
    return std::nullopt;
}

QString primaryAgentName() {
    if (g_agentNameForTests)
        return *g_agentNameForTests;
    return AgentRegistry::instance().primaryName();
}

void setPrimaryAgentNameForTests(std::optional<QString> name) { g_agentNameForTests = std::move(name); }

QString QmDestination::label() const {
    if (destination != QmDest::agent)
        return labelText;
    const QString name = primaryAgentName().trimmed();
    return name.isEmpty() ? QStringLiteral("Companion") : name;
}

QVariantMap QmDestination::toVariantMap() const {
    return QVariantMap{{QStringLiteral("dest"), int(destination)},
                       {QStringLiteral("key"), destinationKey(destination)},
                       {QStringLiteral("label"), label()},
                       {QStringLiteral("icon"), icon},
                       {QStringLiteral("selectedIcon"), selectedIcon},
                       {QStringLiteral("glyph"), glyphName},
                       {QStringLiteral("shortcut"), shortcut},
                       {QStringLiteral("shortcutLabel"), shortcutLabel()}};
}

const QList<QmNavGroup> &navGroups() {
    static const QList<QmNavGroup> groups = {
        {QStringLiteral("Today"), {QmDest::reminders, QmDest::journal, QmDest::agent, QmDest::dashboard}},
        {QStringLiteral("Create"), {QmDest::music, QmDest::mediaLibrary}},
        {QStringLiteral("Explore"), {QmDest::videos, QmDest::feed, QmDest::meditation, QmDest::places}},
        {QStringLiteral("Manage"), {QmDest::analytics, QmDest::messages, QmDest::notifications}},
    };
    return groups;
}

const QList<QmDestination> &kDestinationByEnum() {
    static const QList<QmDestination> rows = {
        {QmDest::reminders, QStringLiteral("Activity"), fa(0xf0ae), fa(0xf0ae), {}, QStringLiteral("Ctrl+1")},
        {QmDest::journal, QStringLiteral("Journal"), fa(0xf518), fa(0xf518), {}, QStringLiteral("Ctrl+2")},
        {QmDest::agent, QStringLiteral("Companion"), fa(0xe2ca), fa(0xe2ca), {}, QStringLiteral("Ctrl+3")},
        {QmDest::dashboard, QStringLiteral("Explore"), fa(0xf14e), fa(0xf14e), {}, QStringLiteral("Ctrl+4")},
        {QmDest::music, QStringLiteral("Music"), fa(0xf001), fa(0xf001), {}, QStringLiteral("Ctrl+5")},
        {QmDest::mediaLibrary, QStringLiteral("Media Library"), fa(0xf87c), fa(0xf87c), {}, {}},
        {QmDest::videos, QStringLiteral("Videos"), fa(0xf144), fa(0xf144), {}, QStringLiteral("Ctrl+6")},
        {QmDest::feed, QStringLiteral("Feed"), fa(0xf57d), fa(0xf57d), {}, {}},
        {QmDest::meditation, QStringLiteral("Meditate"), fa(0xf5bb), fa(0xf5bb), QStringLiteral("lotus"), {}},
        {QmDest::places, QStringLiteral("Places"), fa(0xf3c5), fa(0xf3c5), {}, {}},
        {QmDest::analytics, QStringLiteral("Analytics"), fa(0xf201), fa(0xf201), {}, {}},
        {QmDest::messages, QStringLiteral("Messages"), fa(0xf0e0), fa(0xf0e0), {}, {}},
        {QmDest::notifications, QStringLiteral("Notifications"), fa(0xf0f3), fa(0xf0f3), {}, {}},
        {QmDest::settings, QStringLiteral("Settings"), fa(0xf013), fa(0xf013), {}, {}},
        {QmDest::profile, QStringLiteral("Profile"), fa(0xf007), fa(0xf007), {}, {}},
    };
    return rows;
}

const QList<QmDestination> &kPaletteOnlyDestinations() {
    static const QList<QmDestination> rows = {
        {QmDest::videoStudio, QStringLiteral("Video Studio"), fa(0xf008), fa(0xf008), {}, {}},
        {QmDest::scheduler, QStringLiteral("Scheduler"), fa(0xf073), fa(0xf073), {}, {}},
        {QmDest::approvals, QStringLiteral("Approvals"), fa(0xf560), fa(0xf560), {}, {}},
    };
    return rows;
}

const QmDestination *destinationRow(QmDest dest) {
    for (const QmDestination &row : kDestinationByEnum()) {
        if (row.destination == dest)
            return &row;
    }
    return nullptr;
}

QVariantMap destinationPage(QmDest dest) {
    auto page = [](const char *title, const char *screen) {
        return QVariantMap{{QStringLiteral("title"), QString::fromLatin1(title)},
                           {QStringLiteral("screen"), QString::fromLatin1(screen)}};
    };
    switch (dest) {
    case QmDest::journal:
        return page("", "DesktopJournalView");
    case QmDest::dashboard:
        return page("", "DesktopExploreView");
    case QmDest::agent:
        return page("", "DesktopAgentView");
    case QmDest::videoStudio:
        return page("", "DesktopStudioLauncher");
    case QmDest::mediaLibrary:
        return page("", "MediaLibraryScreen");
    case QmDest::music:
        return page("", "DesktopMusicView");
    case QmDest::feed:
        return page("", "DesktopFeedView");
    case QmDest::videos:
        return page("Videos", "VideosHomeScreen");
    case QmDest::meditation:
        return page("Meditate", "MeditationScreen");
    case QmDest::places:
        return page("Places", "MapScreen");
    case QmDest::scheduler:
        return page("Scheduler", "ScheduledPostsScreen");
    case QmDest::approvals:
    case QmDest::reminders:
        return page("Activity", "TodayScreen");
    case QmDest::analytics:
        return page("Analytics", "AnalyticsDashboardScreen");
    case QmDest::messages:
        return page("Messages", "LogView");
    case QmDest::notifications:
        return page("Notifications", "NotificationHistoryScreen");
    case QmDest::settings:
        return page("Settings", "SettingsView");
    case QmDest::profile:
        return page("Profile", "ProfileScreen");
    }
    return {};
}

} // namespace qm
