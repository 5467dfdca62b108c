#include "features/main/view/music/studio/music_studio_state.h"

#include "common/creation_flow/creation_flow_prefs.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/music/library/journal_music_workflow.h"
#include "services/music/music_service.h"

namespace qm {

namespace {

void studioLog(const QString &message) { log::devLog(QStringLiteral("music-studio"), message); }

} // namespace

MusicStudioState::MusicStudioState(QObject *parent) : QObject(parent) {}

MusicStudioState::~MusicStudioState() { *m_alive = false; }

QStringList MusicStudioState::styles() {
    return {QStringLiteral("Classical"), QStringLiteral("Pop"),        QStringLiteral("Rock"), QStringLiteral("Jazz"),
            QStringLiteral("Blues"),     QStringLiteral("Electronic"), QStringLiteral("Folk"), QStringLiteral("R&B"),
            QStringLiteral("Country"),   QStringLiteral("Hip-Hop")};
}

QStringList MusicStudioState::moods() {
    return {QStringLiteral("Happy"),     QStringLiteral("Sad"),        QStringLiteral("Motivational"),
            QStringLiteral("Peaceful"),  QStringLiteral("Energetic"),  QStringLiteral("Melancholic"),
            QStringLiteral("Uplifting"), QStringLiteral("Reflective"), QStringLiteral("Neutral")};
}

QStringList MusicStudioState::vocalGenders() {
    return {QStringLiteral("Any"), QStringLiteral("Male"), QStringLiteral("Female")};
}

#define QM_STUDIO_SETTER(name, member, type)                                                                           \
    void MusicStudioState::name(type v) {                                                                              \
        if (member == v)                                                                                               \
            return;                                                                                                    \
        member = v;                                                                                                    \
        Q_EMIT changed();                                                                                              \
    }
QM_STUDIO_SETTER(setSongTitle, m_title, const QString &)
QM_STUDIO_SETTER(setDescription, m_description, const QString &)
QM_STUDIO_SETTER(setInstrumental, m_instrumental, bool)
#undef QM_STUDIO_SETTER

void MusicStudioState::setStyle(const QString &v) {
    if (v == m_style || !styles().contains(v))
        return;
    m_style = v;
    Q_EMIT changed();
}

void MusicStudioState::setMood(const QString &v) {
    if (v == m_mood || !moods().contains(v))
        return;
    m_mood = v;
    Q_EMIT changed();
}

void MusicStudioState::setVocalGender(const QString &v) {
    if (v == m_vocalGender || !vocalGenders().contains(v))
        return;
    m_vocalGender = v;
    Q_EMIT changed();
}

QString MusicStudioState::avatarName() const {
    return m_avatar ? m_avatar->value(QStringLiteral("name")).toString() : QString();
}

QString MusicStudioState::avatarImage() const {
    return m_avatar ? m_avatar->value(QStringLiteral("imageUrl")).toString() : QString();
}

void MusicStudioState::start(const QVariantMap &arguments) {
    if (!m_library)
        m_library = MusicLibraryController::getOrCreate();
    applyArguments(arguments);
    spawn(loadAvatar());
    spawn(loadPreferenceDefaults());
}

void MusicStudioState::applyArguments(const QVariantMap &arguments) {
    if (arguments.isEmpty())
        return;
    if (arguments.contains(QStringLiteral("customContext")))
        m_description = arguments.value(QStringLiteral("customContext")).toString();
    const QString journalTitle = arguments.value(QStringLiteral("journalTitle")).toString();
    if (!journalTitle.isEmpty() && journalTitle != QLatin1String("Story Entry"))
        m_title = journalTitle;
    const std::optional<QString> mood =
        CreationFlowPrefs::resolveMusicMood(moods(), arguments.value(QStringLiteral("emotions")).toList(),
                                            arguments.value(QStringLiteral("keywords")).toList());
    if (mood)
        m_mood = *mood;
    Q_EMIT changed();
}

QCoro::Task<void> MusicStudioState::loadAvatar() {
    // Nobody to load for: the avatar stays loading, so its button is not shown.
    if (MusicService::signedInUid().isEmpty())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QVariantMap> avatar;
    try {
        if (auto home = Services::instance().tryFind<HomeController>()) {
            auto reading = home->getCurrentAvatar(false);
            avatar = co_await std::move(reading);
        }
    } catch (const std::exception &e) {
        studioLog(QStringLiteral("Error loading avatar: ") + QString::fromUtf8(e.what()));
    }
    if (!*alive)
        co_return;
    m_avatar = avatar;
    m_avatarLoading = false;
    Q_EMIT changed();
}

QCoro::Task<void> MusicStudioState::loadPreferenceDefaults() {
    const QString uid = MusicService::signedInUid();
    if (uid.isEmpty())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    try {
        auto reading =
            platform::Platform::instance().documents().get(platform::DocumentReference(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot user = co_await std::move(reading);
        const std::optional<QVariantMap> data = user.exists ? std::optional<QVariantMap>(user.data) : std::nullopt;
        const QString gender =
            CreationFlowPrefs::vocalGenderFromProfileAnswer(CreationFlowPrefs::genderAnswerFromUserDoc(data));
        if (!*alive)
            co_return;
        m_vocalGender = gender;
        Q_EMIT changed();
    } catch (const std::exception &e) {
        studioLog(QStringLiteral("Error loading user preference defaults: ") + QString::fromUtf8(e.what()));
    }
}

void MusicStudioState::reloadAvatar() { spawn(loadAvatar()); }

void MusicStudioState::submit() {
    if (m_submitting)
        return;
    spawn(runSubmit());
}

QCoro::Task<void> MusicStudioState::submitAndWait() {
    auto running = runSubmit();
    co_await std::move(running);
}

QCoro::Task<void> MusicStudioState::runSubmit() {
    const std::shared_ptr<bool> alive = m_alive;
    m_submitting = true;
    const QString title = m_title.trimmed();
    const QString description = m_description.trimmed();
    const QString style = m_style;
    const QString mood = m_mood;
    const QString vocal = m_vocalGender;
    const bool instrumental = m_instrumental;
    // Ready for the next song at once.
    m_title.clear();
    m_description.clear();
    m_style = QStringLiteral("Classical");
    m_mood = QStringLiteral("Neutral");
    m_vocalGender = QStringLiteral("Any");
    m_instrumental = false;
    Q_EMIT changed();

    const std::optional<QString> titleOrNone = title.isEmpty() ? std::nullopt : std::optional<QString>(title);
    std::optional<QString> avatarId;
    std::optional<QString> avatarName;
    if (m_avatar) {
        avatarId = m_avatar->value(QStringLiteral("id")).toString();
        avatarName = m_avatar->value(QStringLiteral("name")).toString();
    }
    const QString batch =
        MusicService::addOptimisticPlaceholders(avatarId, avatarName, instrumental, mood, style, titleOrNone);
    if (auto controller = Services::instance().tryFind<MusicLibraryController>())
        controller->applyMergedSnapshotFromMusicService();
    if (m_embedded)
        Q_EMIT generationStarted();
    else
        Q_EMIT openLibrary({{QStringLiteral("showAllTracks"), true}, {QStringLiteral("afterGeneration"), true}});
    Q_EMIT notice(QStringLiteral("Creating Music"), QStringLiteral("Generating 2 tracks from your story..."),
                  QStringLiteral("info"));

    JournalMusicRequest request;
    request.customContext = description;
    request.mood = mood;
    request.musicStyle = style;
    request.title = titleOrNone;
    request.instrumental = instrumental;
    if (vocal != QLatin1String("Any"))
        request.vocalGender = vocal;
    auto triggering = JournalMusicWorkflow::triggerJournalMusicWorkflow(request);
    const JournalMusicStart started = co_await std::move(triggering);
    if (!started.started()) {
        if (started.failed)
            studioLog(QStringLiteral("Error creating journal music: ") + started.error);
        MusicService::discardOptimisticPlaceholders(batch);
        if (auto controller = Services::instance().tryFind<MusicLibraryController>())
            controller->applyMergedSnapshotFromMusicService();
        if (*alive) {
            // What the person wrote is not lost with a generation that never started.
            if (m_title.isEmpty() && m_description.isEmpty()) {
                m_title = title;
                m_description = description;
                m_style = style;
                m_mood = mood;
                m_vocalGender = vocal;
                m_instrumental = instrumental;
            }
            // A request that broke on the way has no reason to show; a refusal shows the
            // backend's own.
            Q_EMIT notice(QStringLiteral("Couldn't start generation"),
                          started.failed || started.error.isEmpty()
                              ? QStringLiteral("Something went wrong. Please try again.")
                              : started.error,
                          QStringLiteral("error"));
        }
    } else {
        if (*alive)
            Q_EMIT notice(QStringLiteral("Music Generation Started"),
                          QStringLiteral("Tracks will appear in your library shortly!"), QStringLiteral("success"));
    }
    if (*alive) {
        m_submitting = false;
        Q_EMIT changed();
    }
}

} // namespace qm
