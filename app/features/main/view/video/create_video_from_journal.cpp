#include "features/main/view/video/create_video_from_journal.h"

#include "common/creation_flow/creation_flow_prefs.h"
#include "features/main/controller/home_controller.h"
#include "widgets/toast/qm_toast.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/publishing/social_post_service.h"

#include <QPointer>

namespace qm {

namespace {

struct JournalVideoStyle {
    const char *value;
    const char *label;
    const char *moodLabel;
    QStringList moods;
};

const QList<JournalVideoStyle> &cvjStyles() {
    static const QList<JournalVideoStyle> table{
        {"story_narration",
         "📖 Story Narration",
         "Mood",
         {"inspirational", "dramatic", "vulnerable", "triumphant", "mysterious", "humorous", "excited", "crazy", "dark",
          "nostalgic"}},
        {"vlog",
         "📹 Vlog",
         "Tone",
         {"energetic", "chill", "passionate", "thoughtful", "funny", "humorous", "excited", "crazy", "sarcastic"}},
        {"pov",
         "👁️ POV",
         "Mood",
         {"relatable", "dramatic", "wholesome", "suspenseful", "empowering", "humorous", "excited", "crazy", "eerie"}},
        {"explainer", "🧠 Explainer", "Target Audience", {"general", "beginners", "intermediate", "professional"}},
        {"testimonial",
         "🗣️ Testimonial",
         "Verdict",
         {"positive", "mixed", "transformative", "surprising", "humorous", "excited"}},
        {"music_video",
         "🎵 Music Video",
         "Visual Mood",
         {"cinematic", "dreamy", "energetic", "dark", "colorful", "minimal", "humorous", "crazy", "psychedelic"}},
        {"product_showcase",
         "🛍️ Product Showcase",
         "Showcase Style",
         {"demo", "benefits", "comparison", "launch", "humorous", "excited"}},
    };
    return table;
}

const JournalVideoStyle *cvjStyleOf(const QString &value) {
    for (const JournalVideoStyle &s : cvjStyles())
        if (value == QLatin1String(s.value))
            return &s;
    return nullptr;
}

CreateVideoFromJournalController::SceneGenerator &cvjGeneratorSlot() {
    static CreateVideoFromJournalController::SceneGenerator slot;
    return slot;
}

QCoro::Task<QVariantMap> cvjGenerateScenes(JournalVideoRequest request) {
    if (const auto &generator = cvjGeneratorSlot()) {
        auto asking = generator(std::move(request));
        const QVariantMap answer = co_await std::move(asking);
        co_return answer;
    }
    auto asking = SocialPostService::generateJournalVideoScenes(std::move(request));
    const QVariantMap answer = co_await std::move(asking);
    co_return answer;
}

const QColor kCreatingGround(0x9C, 0x27, 0xB0, 102); // purple at 40 %
const QColor kCreatedGround(0x4C, 0xAF, 0x50, 102);  // green at 40 %

QString cvjLocalIso(const QDateTime &at) {
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QVariant cvjCleaned(const QVariant &value, bool insideList);

QVariantMap cvjCleanedMap(const QVariantMap &map) {
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), cvjCleaned(it.value(), false));
    return out;
}

// A list inside a map has its timestamps and maps cvjCleaned; lists inside it pass as
// they are.
QVariant cvjCleaned(const QVariant &value, bool insideList) {
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return cvjLocalIso(value.toDateTime());
    case QMetaType::QVariantMap:
        return cvjCleanedMap(value.toMap());
    case QMetaType::QVariantList: {
        if (insideList)
            return value;
        QVariantList out;
        for (const QVariant &item : value.toList())
            out << cvjCleaned(item, true);
        return out;
    }
    default:
        return value;
    }
}

QString cvjCapitalised(const QString &text) { return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1); }

} // namespace

CreateVideoFromJournalController::CreateVideoFromJournalController(QObject *parent) : QObject(parent) {
    spawn(loadCurrentAvatar());
}

CreateVideoFromJournalController::~CreateVideoFromJournalController() = default;

void CreateVideoFromJournalController::setSceneGenerator(SceneGenerator generator) {
    cvjGeneratorSlot() = std::move(generator);
}

void CreateVideoFromJournalController::setArguments(const QVariantMap &arguments) {
    m_arguments = arguments;
    Q_EMIT argumentsChanged();
    // The arguments are read once, when the screen starts.
    if (!m_argumentsApplied) {
        m_argumentsApplied = true;
        applyJournalArguments();
    }
}

void CreateVideoFromJournalController::applyJournalArguments() {
    if (m_arguments.isEmpty())
        return;
    if (m_arguments.contains(QStringLiteral("customContext")))
        m_context = m_arguments.value(QStringLiteral("customContext")).toString();
    const std::optional<QString> mood = CreationFlowPrefs::resolveVideoMood(
        moodOptionsFor(m_style), m_arguments.value(QStringLiteral("emotions")).toList(),
        m_arguments.value(QStringLiteral("keywords")).toList());
    if (mood)
        m_mood = *mood;
    Q_EMIT choicesChanged();
}

void CreateVideoFromJournalController::setContextText(const QString &text) {
    if (text == m_context)
        return;
    m_context = text;
    Q_EMIT choicesChanged();
}

void CreateVideoFromJournalController::setStoryStyle(const QString &style) {
    if (style.isEmpty() || style == m_style)
        return;
    m_style = style;
    m_mood.reset();
    Q_EMIT choicesChanged();
}

void CreateVideoFromJournalController::setMood(const QString &mood) {
    const std::optional<QString> next = mood.isEmpty() ? std::nullopt : std::optional<QString>(mood);
    if (next == m_mood)
        return;
    m_mood = next;
    Q_EMIT choicesChanged();
}

void CreateVideoFromJournalController::setAspectRatio(const QString &ratio) {
    if (ratio.isEmpty() || ratio == m_aspectRatio)
        return;
    m_aspectRatio = ratio;
    Q_EMIT choicesChanged();
}

void CreateVideoFromJournalController::setDuration(int seconds) {
    if (seconds <= 0 || seconds == m_duration)
        return;
    m_duration = seconds;
    Q_EMIT choicesChanged();
}

QString CreateVideoFromJournalController::avatarImageUrl() const {
    return m_avatar ? m_avatar->value(QStringLiteral("imageUrl")).toString().trimmed() : QString();
}

QString CreateVideoFromJournalController::avatarId() const {
    return m_avatar ? m_avatar->value(QStringLiteral("id")).toString() : QString();
}

QString CreateVideoFromJournalController::avatarName() const {
    const QString name = m_avatar ? m_avatar->value(QStringLiteral("name")).toString() : QString();
    return name.isEmpty() ? QStringLiteral("Current Avatar") : name;
}

QString CreateVideoFromJournalController::moodHint() const {
    return QStringLiteral("Select ") + moodLabel().toLower() + QStringLiteral("...");
}

QVariantList CreateVideoFromJournalController::moodOptions() const {
    QVariantList out;
    for (const QString &option : moodOptionsFor(m_style))
        out << QVariantMap{{QStringLiteral("value"), option}, {QStringLiteral("label"), cvjCapitalised(option)}};
    return out;
}

QVariantList CreateVideoFromJournalController::storyStyles() const {
    QVariantList out;
    for (const JournalVideoStyle &s : cvjStyles())
        out << QVariantMap{{QStringLiteral("value"), QString::fromLatin1(s.value)},
                           {QStringLiteral("label"), QString::fromUtf8(s.label)}};
    return out;
}

QVariantList CreateVideoFromJournalController::aspectRatios() const {
    const auto ratio = [](const char *value, const char *description, int w, int h) {
        return QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                           {QStringLiteral("description"), QString::fromLatin1(description)},
                           {QStringLiteral("width"), w},
                           {QStringLiteral("height"), h}};
    };
    return {ratio("9:16", "TikTok / Reels / Shorts", 22, 36), ratio("16:9", "YouTube / Widescreen", 36, 22),
            ratio("1:1", "Instagram / Facebook", 28, 28), ratio("4:5", "Instagram Portrait", 24, 30),
            ratio("2:3", "Pinterest / Story", 22, 32)};
}

QVariantList CreateVideoFromJournalController::durations() const {
    QVariantList out;
    for (const auto &[seconds, label] :
         {std::pair{10, "10s (Quick)"}, std::pair{15, "15s (Short)"}, std::pair{20, "20s (Brief)"},
          std::pair{30, "30s (Medium)"}, std::pair{60, "60s (Long)"}})
        out << QVariantMap{{QStringLiteral("value"), seconds}, {QStringLiteral("label"), QString::fromLatin1(label)}};
    return out;
}

QStringList CreateVideoFromJournalController::moodOptionsFor(const QString &style) {
    const JournalVideoStyle *s = cvjStyleOf(style);
    return s ? s->moods : QStringList();
}

QString CreateVideoFromJournalController::moodLabelFor(const QString &style) {
    const JournalVideoStyle *s = cvjStyleOf(style);
    return s ? QString::fromLatin1(s->moodLabel) : QStringLiteral("Mood");
}

QString CreateVideoFromJournalController::narrationModeFor(const QString &style) {
    if (style == QLatin1String("music_video"))
        return QStringLiteral("none");
    if (style == QLatin1String("vlog") || style == QLatin1String("pov"))
        return QStringLiteral("dialogue");
    return QStringLiteral("narrator");
}

std::optional<QVariantMap>
CreateVideoFromJournalController::sanitizeAvatarData(const std::optional<QVariantMap> &avatar) {
    if (!avatar)
        return std::nullopt;
    return cvjCleanedMap(*avatar);
}

QString CreateVideoFromJournalController::scenesTitle(const QDateTime &at) {
    const QDateTime local = at.toLocalTime();
    return QStringLiteral("Story Scenes %1/%2 %3:%4")
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.time().hour())
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

QString CreateVideoFromJournalController::announcement(int seconds) {
    return QStringLiteral("Generating %1s video (~%2 scenes) from your story...").arg(seconds).arg(seconds / 10);
}

QVariant CreateVideoFromJournalController::avatarForHandOver() const {
    const std::optional<QVariantMap> clean = sanitizeAvatarData(m_avatar);
    return clean ? QVariant(*clean) : QVariant();
}

void CreateVideoFromJournalController::submit() { spawn(runSubmit()); }

void CreateVideoFromJournalController::reloadAvatar() { spawn(loadCurrentAvatar()); }

void CreateVideoFromJournalController::startBlankProject() {
    Q_EMIT openStudio({{QStringLiteral("start_blank_project"), true},
                       {QStringLiteral("source"), QStringLiteral("create_video_new_project")},
                       {QStringLiteral("avatar_data"), avatarForHandOver()}},
                      false);
}

void CreateVideoFromJournalController::openSavedSceneList(const QString &sceneListId) {
    if (sceneListId.isEmpty())
        return;
    Q_EMIT openStudio({{QStringLiteral("stored_scene_list_ids"), QVariantList{sceneListId}},
                       {QStringLiteral("source"), QStringLiteral("history")},
                       {QStringLiteral("avatar_data"), avatarForHandOver()}},
                      true);
}

QCoro::Task<void> CreateVideoFromJournalController::loadCurrentAvatar() {
    QPointer<CreateVideoFromJournalController> self(this);
    const auto finish = [&](std::optional<QVariantMap> avatar, bool keep) {
        if (!self)
            return;
        if (!keep)
            m_avatar = std::move(avatar);
        m_avatarLoading = false;
        Q_EMIT avatarChanged();
    };
    try {
        const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
        if (!user) {
            finish(std::nullopt, true);
            co_return;
        }
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + user->uid));
        const platform::DocumentSnapshot userDoc = co_await std::move(reading);
        if (!self)
            co_return;
        if (!userDoc.exists) {
            finish(std::nullopt, true);
            co_return;
        }
        std::optional<QVariantMap> current;
        if (auto home = Services::instance().tryFind<HomeController>()) {
            auto asking = home->getCurrentAvatar(false);
            current = co_await std::move(asking);
        }
        if (!current && userDoc.data.value(QStringLiteral("currentAvatar")).typeId() == QMetaType::QVariantMap)
            current = userDoc.data.value(QStringLiteral("currentAvatar")).toMap();
        finish(current, false);
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error loading avatar: ") + QString::fromUtf8(error.what()));
        finish(std::nullopt, true);
    }
}

QCoro::Task<void> CreateVideoFromJournalController::runSubmit() {
    if (m_submitting)
        co_return;
    QPointer<CreateVideoFromJournalController> self(this);
    m_submitting = true;
    Q_EMIT submittingChanged();
    QmToast::instance().showBottomSnackbar(announcement(m_duration), QStringLiteral("Creating Video Scenes"),
                                           kCreatingGround, 2000);
    JournalVideoRequest request;
    request.aspectRatio = m_aspectRatio;
    request.avatarData = sanitizeAvatarData(m_avatar);
    request.customContext = m_context.trimmed();
    request.mood = m_mood;
    request.narrationMode = narrationModeFor(m_style);
    request.partDurationSeconds = m_duration;
    request.storyStyle = m_style;
    const QString context = request.customContext;
    const QString aspect = m_aspectRatio;
    const QVariant avatarData = avatarForHandOver();
    try {
        auto asking = cvjGenerateScenes(request);
        const QVariantMap answer = co_await std::move(asking);
        // The person closed the screen meanwhile: nothing opens, whatever they are on
        // now; the stored lists stay in the history.
        if (!self) {
            log::print(QStringLiteral("[VIDEO STUDIO] scenes arrived after the screen closed; not opening them"));
            co_return;
        }
        const QVariantList stored = answer.value(QStringLiteral("stored_scene_list_ids")).toList();
        const QVariantList scenes = answer.value(QStringLiteral("scenes")).toList();
        const QVariant allParts = answer.value(QStringLiteral("all_parts"));
        const qint64 totalParts = answer.contains(QStringLiteral("total_parts"))
                                      ? answer.value(QStringLiteral("total_parts")).toLongLong()
                                      : 1;
        if (!stored.isEmpty()) {
            QString title = answer.value(QStringLiteral("scene_list_title")).toString();
            if (title.isEmpty())
                title = answer.value(QStringLiteral("series_title")).toString();
            if (title.isEmpty())
                title = QStringLiteral("Story Video");
            Q_EMIT openStudio(
                {{QStringLiteral("stored_scene_list_ids"), stored},
                 {QStringLiteral("source"), QStringLiteral("create_video_from_journal")},
                 {QStringLiteral("avatar_data"), avatarData},
                 {QStringLiteral("aspect_ratio"), aspect},
                 {QStringLiteral("video_description"), answer.value(QStringLiteral("video_description"))},
                 {QStringLiteral("scene_list_title"), title},
                 {QStringLiteral("total_parts"), totalParts},
                 {QStringLiteral("all_parts"), allParts.typeId() == QMetaType::QVariantList ? allParts : QVariant()}},
                true);
            const qint64 scenesMade = answer.contains(QStringLiteral("total_scenes"))
                                          ? answer.value(QStringLiteral("total_scenes")).toLongLong()
                                          : qint64(scenes.size());
            QmToast::instance().showBottomSnackbar(
                totalParts < 2 ? QStringLiteral("Generated %1 scenes successfully!").arg(scenesMade)
                               : QStringLiteral("Generated %1-part series! Opening Part 1...").arg(totalParts),
                QStringLiteral("Video Series Created"), kCreatedGround, 3000);
        } else if (!scenes.isEmpty()) {
            QString title = scenes.first().toMap().value(QStringLiteral("_scene_list_title")).toString();
            if (title.isEmpty())
                title = scenesTitle(Clock::instance().now());
            Q_EMIT openStudio({{QStringLiteral("scenes"), scenes},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("scene_list_title"), title},
                               {QStringLiteral("source"), QStringLiteral("create_video_from_journal")},
                               {QStringLiteral("customContext"), context},
                               {QStringLiteral("avatar_data"), avatarData}},
                              true);
            QmToast::instance().showBottomSnackbar(
                QStringLiteral("Generated %1 scenes successfully!").arg(scenes.size()),
                QStringLiteral("Video Scenes Created"), kCreatedGround, 3000);
        } else {
            QmToast::instance().showErrorToast(QString::fromUtf8(kNoScenes));
        }
    } catch (const std::exception &error) {
        const QString message = QString::fromUtf8(error.what());
        log::print(QStringLiteral("Error creating video scenes: ") + message);
        if (self && !message.contains(QLatin1String("Rate limit exceeded")))
            QmToast::instance().showErrorToast(QString::fromUtf8(kFailed));
    }
    if (self) {
        m_submitting = false;
        Q_EMIT submittingChanged();
    }
}

} // namespace qm
