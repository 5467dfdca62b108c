#include "app_routes.h"

#include <QStringList>
#include <QUrl>

namespace qm {

namespace {
AppRoute route(const char *name, const char *screen, const char *binding = "", QVariantMap fixed = {}) {
    return AppRoute{QString::fromLatin1(name), QString::fromLatin1(screen), QString::fromLatin1(binding),
                    std::move(fixed)};
}

QVariantMap storyOf(const char *kind) {
    return QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)}, {QStringLiteral("fresh"), false}};
}
} // namespace

const QList<AppRoute> &AppRoutes::getPages() {
    static const QList<AppRoute> pages = {
        route("/splash", "SplashView"),
        route("/home", "HomeView"),
        route("/chat", "SchatScreen"),
        route("/video-studio", "CreateVideoFromJournalScreen"),
        route("/video-studio-editor", "VideoStudioScreen"),
        route("/music-studio", "MusicStudioScreen", "", QVariantMap{{QStringLiteral("popup"), false}}),
        route("/music-library", "MusicLibraryView"),
        route("/dashboard", "DashboardScreen"),
        route("/meditation", "MeditationScreen"),
        route("/recordings", "RecordingsScreen", "RecordingsBinding"),
        route("/map", "MapScreen"),
        route("/character/:id", "StoryScreen", "", storyOf("character")),
        route("/scenario/:id", "StoryScreen", "", storyOf("scenario")),
    };
    return pages;
}

std::optional<RouteMatch> AppRoutes::match(const QString &path, const QVariantMap &arguments) {
    const QString bare = path.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    const QStringList given = bare.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const AppRoute &candidate : getPages()) {
        const QStringList pattern = candidate.name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QVariantMap params;
        bool matches = true;
        for (int i = 0; i < pattern.size() && matches; ++i) {
            const QString &part = pattern.at(i);
            if (part.startsWith(QLatin1Char(':'))) {
                // An absent parameter counts as the empty text.
                const QString raw = i < given.size() ? given.at(i) : QString();
                params.insert(part.mid(1), QUrl::fromPercentEncoding(raw.toUtf8()));
            } else {
                matches = i < given.size() && given.at(i) == part;
            }
        }
        if (!matches || given.size() > pattern.size())
            continue;
        QVariantMap all = candidate.fixedArguments;
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            all.insert(it.key(), it.value());
        for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
            all.insert(it.key(), it.value());
        return RouteMatch{candidate, all};
    }
    return std::nullopt;
}

} // namespace qm
