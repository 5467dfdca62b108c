#include "features/story/story_create_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "features/story/story_picture.h"
#include "features/story/story_records.h"
#include "features/story/story_screen_controller.h"
#include "features/story/story_service.h"
#include "features/story/story_visibility.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "models/journal/journal_analysis.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/current_avatar_service.h"
#include "services/journal/quillmere_api_service.h"
#include "services/usage/user_activity_service.h"
#include "utils/code_points.h"

#include <exception>

namespace qm::story {

namespace {

StoryCreateController::JournalSource &createJournalSource() {
    static StoryCreateController::JournalSource source;
    return source;
}

QString createUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString messageOf(const std::exception &e) {
    QString text = QString::fromUtf8(e.what());
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    return text;
}

const char *const kCharacterChips[] = {
    "A drill sergeant who won't let me quit",   "Me at sixteen, before I stopped trying",
    "A rival founder who wants my best people", "A grandmother who says the thing nobody will",
    "A detective who thinks I'm lying",         "A monk who answers questions with questions",
};
const char *const kSceneChips[] = {
    "A job interview that turns into a trap", "A heist where my best friend is the mole",
    "Telling my father the truth at dinner",  "The last ship off a dying planet",
    "A first date that goes sideways",        "A courtroom where I'm defending myself",
};

} // namespace

void StoryCreateController::setJournalSource(JournalSource source) { createJournalSource() = std::move(source); }

StoryCreateController::StoryCreateController(QObject *parent)
    : QObject(parent), m_people(new StoryPeopleQuestion(this)) {}

StoryCreateController::~StoryCreateController() { m_closed = true; }

QString StoryCreateController::pictureLabel() const {
    if (m_checkingPicture)
        return QStringLiteral("Checking your picture\u2026");
    return m_picture.isEmpty() ? QStringLiteral("Use your own picture") : QStringLiteral("Your picture \u00B7 change");
}

void StoryCreateController::pickPicture(QQuickItem *place) {
    if (m_creating || m_checkingPicture || m_closed)
        return;
    spawn(pictureTask(QPointer<QQuickItem>(place)));
}

QCoro::Task<void> StoryCreateController::pictureTask(QPointer<QQuickItem> place) {
    const std::weak_ptr<int> guard = m_guard;
    std::optional<QString> path;
    try {
        auto picking = pickStoryPicture(place);
        path = co_await std::move(picking);
    } catch (const StoryEditError &e) {
        if (!guard.expired() && !m_closed)
            showToast(e.message());
        co_return;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[story] picture not picked: ") + QString::fromUtf8(e.what()));
        if (!guard.expired() && !m_closed)
            showToast(QString::fromUtf8(kPictureFailed));
        co_return;
    }
    if (!path || guard.expired() || m_closed)
        co_return;
    m_checkingPicture = true;
    Q_EMIT pictureChanged();
    QString failure;
    QString address;
    try {
        auto uploading = StoryService::uploadPicture(*path);
        address = co_await std::move(uploading);
    } catch (const StoryEditError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[story] picture upload failed: ") + QString::fromUtf8(e.what()));
        failure = QString::fromUtf8(kPictureFailed);
    }
    if (guard.expired() || m_closed)
        co_return;
    if (failure.isEmpty())
        m_picture = address;
    m_checkingPicture = false;
    Q_EMIT pictureChanged();
    if (!failure.isEmpty())
        showToast(failure);
}

void StoryCreateController::removePicture() {
    if (m_creating || m_picture.isEmpty())
        return;
    m_picture.clear();
    Q_EMIT pictureChanged();
}

void StoryCreateController::setKind(const QString &kind) {
    const bool scene = kind == QLatin1String("scenario") || kind == QLatin1String("scene");
    if (scene == m_scene)
        return;
    m_scene = scene;
    Q_EMIT kindChanged();
    Q_EMIT busyChanged();
}

void StoryCreateController::setDescription(const QString &description) {
    if (description == m_description)
        return;
    m_description = description;
    Q_EMIT descriptionChanged();
}

void StoryCreateController::setPublic(bool isPublic) {
    if (isPublic == m_public)
        return;
    m_public = isPublic;
    Q_EMIT publicChanged();
}

QStringList StoryCreateController::ideaChips() const {
    QStringList out;
    for (const char *chip : m_scene ? kSceneChips : kCharacterChips)
        out << QString::fromUtf8(chip);
    return out;
}

QString StoryCreateController::title() const {
    return m_scene ? QStringLiteral("New scene") : QStringLiteral("New character");
}

QString StoryCreateController::subtitle() const {
    return m_scene ? QStringLiteral("A situation to play \u2014 anywhere, any genre, any stakes.")
                   : QStringLiteral("Someone to talk to \u2014 a mentor, a rival, a friend, anyone.");
}

QString StoryCreateController::hint() const {
    return m_scene ? QStringLiteral("Where are you, what's happening, and what's at stake?")
                   : QStringLiteral("Who are they? How do they talk, what do they want, what are they hiding?");
}

QString StoryCreateController::createLabel() const {
    if (m_creating)
        return m_scene ? QStringLiteral("Building it\u2026") : QStringLiteral("Writing them\u2026");
    return m_scene ? QStringLiteral("Create and start playing") : QStringLiteral("Create and start talking");
}

QString StoryCreateController::whoText() const {
    return m_public ? QStringLiteral("Anyone on Quillmere can find it and play it, with your avatar shown as its "
                                     "creator. Keep real people from your life out of it.")
                    : QStringLiteral("Only you can see and play it. Your stories are always private either way.");
}

void StoryCreateController::showToast(const QString &text, bool error) {
    m_toast = text;
    m_toastKind = error ? QStringLiteral("error") : QStringLiteral("info");
    ++m_toastSerial;
    Q_EMIT toastChanged();
}

void StoryCreateController::setDrawing(const QString &text) {
    if (text == m_drawingText)
        return;
    m_drawingText = text;
    Q_EMIT busyChanged();
}

void StoryCreateController::useChip(int index) {
    const QStringList chips = ideaChips();
    if (index >= 0 && index < chips.size())
        setDescription(chips.at(index));
}

QVariantList StoryCreateController::journalItems(const QVariantList &entries, const QDateTime &now) {
    QVariantList out;
    // The ten newest entries, whichever of them can be read: an unreadable one is
    // skipped, not replaced by an older one.
    for (const QVariant &value : entries.mid(0, kJournalItems)) {
        try {
            const Analysis entry = Analysis::fromJson(value.toMap());
            out << QVariantMap{{QStringLiteral("date"), isoString(entry.date.value_or(now))},
                               {QStringLiteral("entry"), entry.entry.value_or(QString())},
                               {QStringLiteral("title"), entry.title.value_or(QString())}};
        } catch (const std::exception &e) {
            log::print(QStringLiteral("Skipping an unreadable journal entry: ") + QString::fromUtf8(e.what()));
        }
    }
    return out;
}

QString StoryCreateController::preferencesText(const QVariantMap &userDoc) {
    QStringList parts;
    const QVariantMap location = userDoc.value(QStringLiteral("last_location")).toMap();
    const QVariant lat = location.value(QStringLiteral("latitude"));
    const QVariant lng = location.value(QStringLiteral("longitude"));
    if (lat.isValid() && !lat.isNull() && lng.isValid() && !lng.isNull())
        parts << QStringLiteral("Location: ~%1,%2").arg(lat.toDouble(), 0, 'f', 2).arg(lng.toDouble(), 0, 'f', 2);
    static const std::pair<const char *, const char *> rows[] = {
        {"How old are you?", "Age: "},
        {"What do you identify as?", "Gender: "},
        {"Tell AI a little bit about yourself", "About: "},
        {"Do you have any specific goals", "Goals: "},
        {"energetic compulsion", "Working on: "},
        {"What kind of vibe", "Vibe: "},
        {"Which of these would you prefer", "Belief system: "},
    };
    for (const QVariant &element : userDoc.value(QStringLiteral("prefs")).toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap pref = element.toMap();
        const QString question = pref.value(QStringLiteral("question")).toString();
        const QString answer = pref.value(QStringLiteral("selectedAnswer")).toString();
        if (answer.isEmpty())
            continue;
        for (const auto &[phrase, prefix] : rows) {
            if (question.contains(QString::fromUtf8(phrase))) {
                parts << QString::fromUtf8(prefix) + answer;
                break;
            }
        }
    }
    return parts.join(QStringLiteral(", "));
}

QVariantList StoryCreateController::topicsOf(const QVariantMap &answer) {
    QVariantList raw;
    const QVariant topics = answer.value(QStringLiteral("topics"));
    if (topics.typeId() == QMetaType::QVariantList || topics.typeId() == QMetaType::QStringList)
        raw = topics.toList();
    else
        raw = answer.value(QStringLiteral("suggestions")).toList();
    QVariantList out;
    for (const QVariant &t : raw) {
        if (t.typeId() == QMetaType::QVariantMap) {
            const QVariantMap m = t.toMap();
            out << QVariantMap{{QStringLiteral("name"), m.value(QStringLiteral("name")).toString()},
                               {QStringLiteral("description"), m.contains(QStringLiteral("description"))
                                                                   ? m.value(QStringLiteral("description")).toString()
                                                                   : QStringLiteral("A personalized theme based on "
                                                                                    "your story entries.")}};
        } else if (t.typeId() == QMetaType::QString) {
            out << QVariantMap{{QStringLiteral("name"), t.toString()}, {QStringLiteral("description"), QString()}};
        }
    }
    return out;
}

QString StoryCreateController::basedOn(const QString &topicName) {
    const bool longer = codePointCount(topicName) > kTopicNameShown;
    return QStringLiteral("Based on \"") + firstCodePoints(topicName, kTopicNameShown) + QStringLiteral("\"") +
           (longer ? QStringLiteral("...") : QString());
}

QCoro::Task<QString> StoryCreateController::preferences() {
    const QString uid = createUid();
    if (uid.isEmpty())
        co_return QString();
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        co_return preferencesText(doc.data);
    } catch (const std::exception &) {
    }
    co_return QString();
}

void StoryCreateController::journalIdeas() {
    if (m_creating || drawing())
        return;
    spawn(journalTask());
}

QCoro::Task<void> StoryCreateController::journalTask() {
    const std::weak_ptr<int> guard = m_guard;
    QVariantList entries;
    try {
        if (createJournalSource()) {
            auto reading = createJournalSource()();
            entries = co_await std::move(reading);
        } else {
            auto reading = StoragePrefs::readJournalByAvatar();
            entries = co_await std::move(reading);
        }
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Could not read the journal for ideas: ") + QString::fromUtf8(e.what()));
    }
    if (guard.expired() || m_closed)
        co_return;
    m_journal = journalItems(entries, Clock::instance().now());
    if (m_journal.isEmpty()) {
        showToast(QStringLiteral("No story entries found. Please add some story entries first."));
        co_return;
    }
    const QString lower = m_scene ? QStringLiteral("scene") : QStringLiteral("character");
    setDrawing(QStringLiteral("Discovering ") + lower + QStringLiteral(" themes from your story..."));
    QVariantList topics;
    bool failed = false;
    try {
        const QString uid = createUid();
        if (uid.isEmpty())
            throw std::runtime_error("No signed-in user");
        auto asking = preferences();
        const QString prefs = co_await std::move(asking);
        QuillmereApiService api;
        auto calling = api.generateTopicsFromJournal(kind(), m_journal, uid, prefs);
        const QVariantMap answer = co_await std::move(calling);
        topics = topicsOf(answer);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Topics from the journal failed: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    if (guard.expired() || m_closed)
        co_return;
    setDrawing(QString());
    if (failed) {
        showToast(QStringLiteral("Unable to analyze story entries. Please try again."), true);
        co_return;
    }
    if (topics.isEmpty()) {
        showToast(QStringLiteral("No ") + lower +
                      QStringLiteral(" themes found in your story entries. Try writing more detailed entries."),
                  true);
        co_return;
    }
    m_topics = topics;
    Q_EMIT topicsChanged();
}

void StoryCreateController::closeTopics() {
    if (m_topics.isEmpty())
        return;
    m_topics.clear();
    Q_EMIT topicsChanged();
}

void StoryCreateController::generateFromTopic(int index) {
    if (index < 0 || index >= m_topics.size() || drawing())
        return;
    const QVariantMap topic = m_topics.at(index).toMap();
    closeTopics();
    spawn(describeTask(topic));
}

QCoro::Task<void> StoryCreateController::describeTask(QVariantMap topic) {
    const std::weak_ptr<int> guard = m_guard;
    const QString name = topic.value(QStringLiteral("name")).toString();
    setDrawing(QStringLiteral("Creating ") + kindWord() + QLatin1Char('\n') + basedOn(name));
    QString description;
    try {
        const QString uid = createUid();
        if (uid.isEmpty())
            throw std::runtime_error("No signed-in user");
        auto asking = preferences();
        const QString prefs = co_await std::move(asking);
        QuillmereApiService api;
        const QString sent = name.isEmpty() ? QString::fromUtf8(json::encode(topic)) : name;
        auto calling = api.generateFromJournalAndTopic(kind(), m_journal, sent, uid, prefs);
        const QVariantMap answer = co_await std::move(calling);
        for (const char *key : {"description", "content", "generated_text"}) {
            if (answer.contains(QString::fromLatin1(key))) {
                description = answer.value(QString::fromLatin1(key)).toString();
                break;
            }
        }
    } catch (const std::exception &e) {
        log::print(QStringLiteral("A description from the journal failed: ") + QString::fromUtf8(e.what()));
        description.clear();
    }
    if (guard.expired() || m_closed)
        co_return;
    setDrawing(QString());
    if (description.isEmpty()) {
        showToast(QStringLiteral("Failed to generate description. Please try again."), true);
        co_return;
    }
    setDescription(description);
    showToast(kindWord() + QStringLiteral(" description generated! You can now edit and create it."));
}

void StoryCreateController::create() {
    if (m_creating || drawing() || m_checkingPicture)
        return;
    if (codePointCount(m_description.trimmed()) < kMinimumDescription) {
        showToast(m_scene ? QStringLiteral("Say a little more about what happens.")
                          : QStringLiteral("Say a little more about who they are."));
        return;
    }
    spawn(createTask());
}

QCoro::Task<void> StoryCreateController::createTask() {
    const std::weak_ptr<int> guard = m_guard;
    m_creating = true;
    Q_EMIT busyChanged();
    const QString description = m_description.trimmed();
    auto finding = CurrentAvatarService::currentAvatarId();
    const std::optional<QString> avatar = co_await std::move(finding);
    if (guard.expired() || m_closed)
        co_return;
    const QString uid = createUid();
    if (!avatar || avatar->isEmpty() || uid.isEmpty()) {
        m_creating = false;
        Q_EMIT busyChanged();
        showToast(QStringLiteral("Pick an avatar first \u2014 stories are played as your avatar."));
        co_return;
    }
    const QString creator = uid + QLatin1Char('_') + *avatar;
    QString newId;
    QString failure;
    try {
        QuillmereApiService api;
        const std::optional<QString> picture = m_picture.isEmpty() ? std::nullopt : std::optional<QString>(m_picture);
        auto calling = api.createStory(kind(), creator, description, picture);
        const QVariantMap answer = co_await std::move(calling);
        for (const char *key : {"id", "character_id", "scenario_id"}) {
            newId = answer.value(QString::fromLatin1(key)).toString();
            if (!newId.isEmpty())
                break;
        }
        if (answer.value(QStringLiteral("success")) != QVariant(true) || newId.isEmpty()) {
            const QString error = answer.value(QStringLiteral("error")).toString();
            throw std::runtime_error(
                (error.isEmpty() ? QStringLiteral("It couldn't be created just now. Try again.") : error)
                    .toStdString());
        }
        if (!m_scene)
            UserActivityService::trackCharacterCreated(newId);
        if (m_public && !guard.expired() && !m_closed) {
            // Its answer is not needed here: a story kept private still opens.
            auto applying = applyStoryVisibility(
                m_people,
                [this, guard](const QString &text) {
                    if (!guard.expired())
                        showToast(text);
                },
                m_scene ? StoryKind::scenario : StoryKind::character, newId, true);
            co_await std::move(applying);
        }
    } catch (const std::exception &e) {
        failure = messageOf(e);
    }
    if (guard.expired() || m_closed)
        co_return;
    m_creating = false;
    Q_EMIT busyChanged();
    if (!failure.isEmpty()) {
        showToast(failure);
        co_return;
    }
    Q_EMIT created(QVariantMap{{m_scene ? QStringLiteral("scenarioId") : QStringLiteral("characterId"), newId}});
}

QString StoryCreateController::agentRequest() const {
    const QString word = m_scene ? QStringLiteral("scenario") : QStringLiteral("character");
    QString request = QStringLiteral("Help me create a new ") + word + QStringLiteral(". Use the ") + word +
                      QStringLiteral("-design playbook, ask me what you need, then make it with story_create.");
    const QString idea = m_description.trimmed();
    if (!idea.isEmpty())
        request += QStringLiteral("\n\nIdea: ") + idea;
    return request;
}

void StoryCreateController::designWithAgent() { StoryScreenController::askAgent(agentRequest()); }

void StoryCreateController::close() {
    m_closed = true;
    m_people->close();
}

} // namespace qm::story
