#include "services/agent/turn/step_words.h"

#include <QHash>
#include <QRegularExpression>

namespace qm {

QString toolWords(const QString &toolName) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("run_command"), QStringLiteral("Running a command")},
        {QStringLiteral("run_python"), QStringLiteral("Running Python")},
        {QStringLiteral("image_generation"), QStringLiteral("Generating image")},
        {QStringLiteral("music_generation"), QStringLiteral("Generating music")},
        {QStringLiteral("video_generation"), QStringLiteral("Generating video")},
        {QStringLiteral("carousel_generation"), QStringLiteral("Building carousel")},
        {QStringLiteral("web_search"), QStringLiteral("Searching the web")},
        {QStringLiteral("read_page"), QStringLiteral("Reading page")},
        {QStringLiteral("journal_search"), QStringLiteral("Searching your journal")},
        {QStringLiteral("social_media_upload"), QStringLiteral("Publishing")},
        {QStringLiteral("social_scraper"), QStringLiteral("Reading social profile")},
        {QStringLiteral("content_plan"), QStringLiteral("Planning content")},
        {QStringLiteral("recordings"), QStringLiteral("Reading recordings")},
        {QStringLiteral("reminders"), QStringLiteral("Checking reminders")},
        {QStringLiteral("analyze_video"), QStringLiteral("Analysing video")},
        {QStringLiteral("browser_use"), QStringLiteral("Using your browser")},
        {QStringLiteral("local_files"), QStringLiteral("Reading local files")},
        {QStringLiteral("render_composition"), QStringLiteral("Rendering on your device")},
        {QStringLiteral("export_project"), QStringLiteral("Exporting on your device")},
        {QStringLiteral("record_app_demo"), QStringLiteral("Recording the app")},
        {QStringLiteral("video_project"), QStringLiteral("Making the video project")},
        {QStringLiteral("video_make_shots"), QStringLiteral("Making the shots")},
        {QStringLiteral("video_make_sound"), QStringLiteral("Adding the sound")},
        {QStringLiteral("video_review"), QStringLiteral("Asking for your review")},
        {QStringLiteral("video_wait"), QStringLiteral("Making the video")},
        {QStringLiteral("video_render"), QStringLiteral("Putting it together")},
    };
    if (toolName.isEmpty())
        return QStringLiteral("Working");
    const auto it = table.constFind(toolName);
    if (it != table.constEnd())
        return *it;
    QString words = toolName;
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    words = words.trimmed();
    if (words.isEmpty())
        return QStringLiteral("Working");
    words[0] = words[0].toUpper();
    return words;
}

QString stepWords(const QString &label) {
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        return {};
    static const QRegularExpression toolName(QStringLiteral("^[a-z][a-z0-9_]*$"));
    if (toolName.match(trimmed).hasMatch())
        return toolWords(trimmed);
    return trimmed;
}

} // namespace qm
