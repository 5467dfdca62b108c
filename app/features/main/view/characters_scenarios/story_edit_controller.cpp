#include "features/main/view/characters_scenarios/story_edit_controller.h"

#include "features/story/story_picture.h"
#include "features/story/story_records.h"
#include "features/story/story_service.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/characters/user_creations_service.h"
#include "widgets/toast/qm_toast.h"

#include <exception>
#include <stdexcept>

namespace qm {

struct StoryEditController::Field {
    const char *section;
    const char *label;
    const char *key;
    const char *hint;
    bool list = false;
    int lines = 1;
    bool required = false;
    bool shown = true;
};

namespace {

QString editTextOf(const QVariant &value) { return value.isValid() && !value.isNull() ? value.toString() : QString(); }

// A change of one of the person's characters or scenes, sent to the backend, which
// writes the documents. "greeting" and "picture" are never sent as fields (a new
// picture goes as its uploaded address). False for an empty id; the story edit error
// of a refused change reaches the caller.
QCoro::Task<bool> updateStory(story::StoryKind kind, QString id, QVariantMap fields, bool confirmPeople,
                              std::optional<QString> pictureUrl) {
    if (id.isEmpty())
        co_return false;
    fields.remove(QStringLiteral("greeting"));
    fields.remove(QStringLiteral("picture"));
    if (!fields.isEmpty() || pictureUrl) {
        auto updating = story::StoryService::updateEntity(kind, id, confirmPeople, fields, pictureUrl);
        co_await std::move(updating);
    }
    co_return true;
}

QCoro::Task<bool> updateCharacter(QString id, QVariantMap fields, bool confirmPeople,
                                  std::optional<QString> pictureUrl) {
    return updateStory(story::StoryKind::character, std::move(id), std::move(fields), confirmPeople,
                       std::move(pictureUrl));
}

QCoro::Task<bool> updateScenario(QString id, QVariantMap fields, bool confirmPeople,
                                 std::optional<QString> pictureUrl) {
    return updateStory(story::StoryKind::scenario, std::move(id), std::move(fields), confirmPeople,
                       std::move(pictureUrl));
}

QCoro::Task<void> sendEdit(bool scene, QString id, QVariantMap fields, bool confirmPeople,
                           std::optional<QString> pictureUrl) {
    auto updating = scene ? updateScenario(std::move(id), std::move(fields), confirmPeople, std::move(pictureUrl))
                          : updateCharacter(std::move(id), std::move(fields), confirmPeople, std::move(pictureUrl));
    // False only for an empty id, which a loaded dialog never holds.
    const bool sent = co_await std::move(updating);
    Q_UNUSED(sent)
}

} // namespace

StoryEditController::StoryEditController(QObject *parent)
    : QObject(parent), m_people(new story::StoryPeopleQuestion(this)) {}

StoryEditController::~StoryEditController() {
    m_closed = true;
    m_people->close();
}

const QList<StoryEditController::Field> &StoryEditController::characterFields() {
    static const QList<Field> fields = {
        {"Basic Information", "Character Name", "name", "Enter character name", false, 1, true},
        {"Basic Information", "Tagline", "tagline", "Short tagline for your character"},
        {"Basic Information", "Intro Text", "ai_message", "First message your character will send", false, 3},
        {"Physical Description", "Appearance", "appearance", "Describe how your character looks", false, 4},
        {"Physical Description", "General Description", "description", "Overall description of your character", false,
         4},
        {"Personality & Background", "Backstory", "backstory", "Character's history and background", false, 4},
        {"Personality & Background", "Personality Traits", "traits",
         "Add a new trait (e.g., poetic, articulate, soft-spoken)", true},
        {"Personality & Background", "Quirks", "quirks",
         "Add a new quirk (e.g., gestures with multiple arms, hums when thinking)", true},
        {"Personality & Background", "Speaking Style", "speaking_style", "How your character speaks and communicates",
         false, 3},
        {"Goals & Preferences", "Goals", "goals",
         "Add a new goal (e.g., unlock mental portals, share forgotten truths)", true},
        {"Goals & Preferences", "Dislikes", "dislikes", "Add a new dislike (e.g., dishonesty, misinformation)", true},
        {"Goals & Preferences", "Tags", "tags", "Add a new tag (e.g., friendly, mysterious, helpful)", true},
    };
    return fields;
}

const QList<StoryEditController::Field> &StoryEditController::sceneFields() {
    static const QList<Field> fields = {
        {"Scene Details", "Title", "title", "2-3 words that capture the essence", false, 1, true},
        {"Scene Details", "Description", "description",
         "2-3 paragraphs describing the scene, what users will experience, and the journey they'll embark on", false, 8,
         true},
        {"Scene Details", "Life Themes (Tags)", "themes",
         "Add life theme tags (e.g., betrayal, courage, healing, trust, growth)", true},
        {"Setting & World", "Genre", "genre", "e.g., Fantasy, Sci-Fi, Horror"},
        {"Setting & World", "Setting", "setting", "Where and when the scene takes place", false, 3},
        {"Setting & World", "Tone", "tone", "e.g., Dark, Lighthearted, Mysterious"},
        {"Setting & World", "Summary", "summary", "Brief summary of the scene", false, 3},
        {"Story Elements", "Characters", "characters", "Add a character (e.g., wise mentor, mysterious stranger)",
         true},
        {"Story Elements", "Plot Points", "plot_points", "Add a plot point (e.g., discovery of ancient artifact)",
         true},
        {"Goals & Challenges", "Goals", "goals", "Add a goal (e.g., find the lost treasure)", true},
        {"Goals & Challenges", "Challenges", "challenges", "Add a challenge (e.g., navigate dangerous terrain)", true},
        {"Goals & Challenges", "Tags", "tags", "Add a tag (e.g., adventure, mystery, action)", true},
        {"", "", "ai_message", "", false, 1, false, false},
        {"", "", "world_building", "", true, 1, false, false},
        {"", "", "conflict_resolution", "", true, 1, false, false},
    };
    return fields;
}

const QStringList &StoryEditController::characterKeys() {
    static const QStringList keys{"name",           "ai_message", "tagline", "description", "backstory", "appearance",
                                  "speaking_style", "dislikes",   "goals",   "quirks",      "traits",    "tags"};
    return keys;
}

const QStringList &StoryEditController::sceneKeys() {
    static const QStringList keys{"title",          "description",         "genre",  "setting",    "tone",
                                  "summary",        "ai_message",          "themes", "characters", "plot_points",
                                  "world_building", "conflict_resolution", "goals",  "challenges", "tags"};
    return keys;
}

void StoryEditController::load(const QVariantMap &doc) {
    m_texts.clear();
    m_lists.clear();
    for (const Field &f : fieldList()) {
        const QString key = QString::fromLatin1(f.key);
        const QVariant value = doc.value(key);
        if (f.list) {
            QStringList items;
            if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
                for (const QVariant &v : value.toList())
                    items << v.toString();
            m_lists.insert(key, items);
        } else {
            m_texts.insert(key, editTextOf(value));
        }
    }
    if (m_scene && !doc.contains(QStringLiteral("title")))
        m_texts.insert(QStringLiteral("title"), QStringLiteral("Untitled Scenario"));
    if (!m_scene && !doc.contains(QStringLiteral("ai_message")))
        m_texts.insert(QStringLiteral("ai_message"), editTextOf(doc.value(QStringLiteral("greeting"))));
    const QVariant stored = doc.value(QStringLiteral("isPublic"));
    m_storedPublicIsBool = stored.typeId() == QMetaType::Bool;
    m_storedPublic = m_storedPublicIsBool && stored.toBool();
    m_public = m_storedPublic;
    m_storedPicture = editTextOf(doc.value(QStringLiteral("picture")));
    m_newPicture.clear();
    Q_EMIT pictureChanged();
    m_loaded = true;
    Q_EMIT loadedChanged();
    Q_EMIT fieldsChanged();
    Q_EMIT publicChanged();
}

namespace {
// The line under a field's label that says what belongs in it.
QString captionOf(const QString &key) {
    if (key == QLatin1String("themes"))
        return QStringLiteral("Single words that capture universal human experiences and emotions");
    return {};
}
} // namespace

QVariantList StoryEditController::fields() const {
    QVariantList out;
    for (const Field &f : fieldList()) {
        if (!f.shown)
            continue;
        const QString key = QString::fromLatin1(f.key);
        out << QVariantMap{{QStringLiteral("section"), QString::fromLatin1(f.section)},
                           {QStringLiteral("label"), QString::fromLatin1(f.label)},
                           {QStringLiteral("key"), key},
                           {QStringLiteral("hint"), QString::fromLatin1(f.hint)},
                           {QStringLiteral("list"), f.list},
                           {QStringLiteral("lines"), f.lines},
                           {QStringLiteral("caption"), captionOf(key)},
                           {QStringLiteral("required"), f.required},
                           {QStringLiteral("text"), m_texts.value(key).toString()},
                           {QStringLiteral("items"), m_lists.value(key).toStringList()}};
    }
    return out;
}

void StoryEditController::setPublic(bool isPublic) {
    if (isPublic == m_public)
        return;
    m_public = isPublic;
    Q_EMIT publicChanged();
}

QString StoryEditController::visibilityText() const {
    return m_public ? QStringLiteral("Public - Visible to all users") : QStringLiteral("Private - Only visible to you");
}

QString StoryEditController::deleteQuestion() const {
    return QStringLiteral("Are you sure you want to delete this ") +
           (m_scene ? QStringLiteral("scene") : QStringLiteral("character")) +
           QStringLiteral("? This action cannot be undone.");
}

void StoryEditController::showToast(const QString &text, bool error) {
    m_toast = text;
    m_toastKind = error ? QStringLiteral("error") : QStringLiteral("info");
    ++m_toastSerial;
    Q_EMIT toastChanged();
}

void StoryEditController::announce(const QString &text, const QColor &background) {
    showToast(text);
    // The dialog closes next: the window's own toast carries the message. A colour goes
    // through QmToast.show, which keeps the information toast for anything not red.
    if (background.isValid())
        QmToast::instance().show(text, QVariant(background));
    else
        QmToast::instance().showInfoToast(text);
}

void StoryEditController::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void StoryEditController::open(const QString &kind, const QString &id) {
    m_scene = kind == QLatin1String("scenario") || kind == QLatin1String("scene");
    m_id = id;
    m_loaded = false;
    Q_EMIT loadedChanged();
    spawn(openTask(id));
}

QCoro::Task<void> StoryEditController::openTask(QString id) {
    const std::weak_ptr<int> guard = m_guard;
    std::optional<QVariantMap> doc;
    if (!id.isEmpty() && !id.contains(QLatin1Char('/'))) {
        try {
            const QString path = (m_scene ? QStringLiteral("scenarios/") : QStringLiteral("characters/")) + id;
            auto reading = platform::Platform::instance().documents().get(platform::DocumentStore::doc(path));
            const platform::DocumentSnapshot snap = co_await std::move(reading);
            if (snap.exists)
                doc = snap.data;
        } catch (const std::exception &) {
        }
    }
    if (guard.expired() || m_closed)
        co_return;
    if (!doc) {
        // No dialog opens: the window's toast says it.
        announce(m_scene ? QStringLiteral("Failed to load scene data")
                         : QStringLiteral("Failed to load character data"));
        Q_EMIT loadFailed();
        co_return;
    }
    load(*doc);
}

void StoryEditController::setText(const QString &key, const QString &text) {
    if (!m_texts.contains(key) || m_texts.value(key).toString() == text)
        return;
    m_texts.insert(key, text);
}

void StoryEditController::addItem(const QString &key, const QString &text) {
    if (!m_lists.contains(key))
        return;
    QString item = text.trimmed();
    if (item.isEmpty())
        return;
    if (m_scene && key == QLatin1String("themes"))
        item = item.toLower();
    QStringList items = m_lists.value(key).toStringList();
    items << item;
    m_lists.insert(key, items);
    Q_EMIT fieldsChanged();
}

void StoryEditController::removeItem(const QString &key, int index) {
    QStringList items = m_lists.value(key).toStringList();
    if (index < 0 || index >= items.size())
        return;
    items.removeAt(index);
    m_lists.insert(key, items);
    Q_EMIT fieldsChanged();
}

QVariantMap StoryEditController::savedFields() const {
    QVariantMap out;
    for (const QString &key : m_scene ? sceneKeys() : characterKeys()) {
        if (m_lists.contains(key))
            out.insert(key, m_lists.value(key).toStringList());
        else
            out.insert(key, m_scene ? m_texts.value(key).toString().trimmed() : m_texts.value(key).toString());
    }
    return out;
}

void StoryEditController::save() {
    if (!m_loaded || m_busy)
        return;
    if (m_scene && m_texts.value(QStringLiteral("title")).toString().trimmed().isEmpty()) {
        showToast(QStringLiteral("Scene title cannot be empty"));
        return;
    }
    if (!m_scene && m_texts.value(QStringLiteral("name")).toString().isEmpty()) {
        showToast(QStringLiteral("Please enter a character name"));
        return;
    }
    spawn(saveTask());
}

QCoro::Task<void> StoryEditController::saveTask() {
    const std::weak_ptr<int> guard = m_guard;
    setBusy(true);
    const story::StoryKind kind = m_scene ? story::StoryKind::scenario : story::StoryKind::character;
    const QString id = m_id;
    // A scene's fields are taken once, before the first attempt; a character's at each
    // attempt, from what the dialog holds then (a retry after the real-people question).
    const QVariantMap fields = savedFields();
    const std::optional<QString> picture = m_newPicture.isEmpty() ? std::nullopt : std::optional<QString>(m_newPicture);
    const story::StoryToast toast = [this, guard](const QString &text) {
        if (!guard.expired() && !m_closed)
            showToast(text);
    };
    bool stored = false;
    try {
        // A scene is saved only for a signed-in account.
        if (m_scene && !platform::Platform::instance().auth().currentUser())
            throw std::runtime_error("Not authenticated");
        auto saving = story::saveStoryEdit(
            m_people, toast, [this, guard, scene = m_scene, id, fields, picture](bool confirmPeople) {
                const QVariantMap now = !scene && !guard.expired() ? savedFields() : fields;
                return sendEdit(scene, id, now, confirmPeople, picture);
            });
        stored = co_await std::move(saving);
    } catch (const std::exception &e) {
        const QString failure = QString::fromUtf8(e.what());
        if (!guard.expired() && !m_closed)
            showToast(m_scene ? QStringLiteral("Failed to update scene")
                              : QStringLiteral("Error updating character: ") + failure,
                      m_scene);
        if (!guard.expired())
            setBusy(false);
        co_return;
    }
    if (guard.expired() || m_closed)
        co_return;
    if (!stored) {
        // Refused, or the person chose to edit the people out: the dialog stays as typed.
        setBusy(false);
        co_return;
    }
    if (picture) {
        m_storedPicture = *picture;
        // A picture picked while the save ran stays for the next save.
        if (m_newPicture == *picture)
            m_newPicture.clear();
        Q_EMIT pictureChanged();
    }
    // The visibility is sent unless the stored one (as read at opening) is a truth value
    // equal to the switch.
    if (!m_storedPublicIsBool || m_public != m_storedPublic) {
        const bool wanted = m_public;
        auto applying = story::applyStoryVisibility(m_people, toast, kind, id, wanted);
        const std::optional<bool> now = co_await std::move(applying);
        if (guard.expired() || m_closed)
            co_return;
        if (!now) {
            // Not changed: the fields stay saved and the switch goes back.
            setPublic(m_storedPublic);
            setBusy(false);
            co_return;
        }
        // False when the person chose to keep the item private.
        setPublic(*now);
    }
    setBusy(false);
    if (m_scene)
        announce(QStringLiteral("Scene updated successfully"), QColor(kSceneSavedGreen));
    else
        announce(QStringLiteral("Character updated successfully"));
    Q_EMIT saved();
}

void StoryEditController::pickPicture(QQuickItem *place) {
    if (!m_loaded || m_checkingPicture || m_closed)
        return;
    spawn(pictureTask(QPointer<QQuickItem>(place)));
}

QCoro::Task<void> StoryEditController::pictureTask(QPointer<QQuickItem> place) {
    const std::weak_ptr<int> guard = m_guard;
    std::optional<QString> path;
    try {
        auto picking = story::pickStoryPicture(place);
        path = co_await std::move(picking);
    } catch (const story::StoryEditError &e) {
        if (!guard.expired() && !m_closed)
            showToast(e.message());
        co_return;
    } catch (const std::exception &e) {
        // The chooser itself failed (no portal, say).
        log::debug(QStringLiteral("[story] picture not picked: ") + QString::fromUtf8(e.what()));
        if (!guard.expired() && !m_closed)
            showToast(QStringLiteral("Error picking image: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!path || guard.expired() || m_closed)
        co_return;
    auto uploading = uploadPictureTask(*path);
    co_await std::move(uploading);
}

QCoro::Task<void> StoryEditController::uploadPictureTask(QString path) {
    const std::weak_ptr<int> guard = m_guard;
    m_checkingPicture = true;
    Q_EMIT pictureChanged();
    QString failure;
    QString address;
    try {
        auto uploading = story::StoryService::uploadPicture(path);
        address = co_await std::move(uploading);
    } catch (const story::StoryEditError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[story] picture upload failed: ") + QString::fromUtf8(e.what()));
        failure = QStringLiteral("That picture could not be uploaded.");
    }
    if (guard.expired() || m_closed)
        co_return;
    if (failure.isEmpty())
        m_newPicture = address;
    m_checkingPicture = false;
    Q_EMIT pictureChanged();
    if (!failure.isEmpty())
        showToast(failure);
}

void StoryEditController::remove() {
    if (m_loaded && !m_busy)
        spawn(removeTask());
}

QCoro::Task<void> StoryEditController::removeTask() {
    const std::weak_ptr<int> guard = m_guard;
    setBusy(true);
    auto deleting = m_scene ? UserCreationsService::deleteScenario(m_id) : UserCreationsService::deleteCharacter(m_id);
    const bool ok = co_await std::move(deleting);
    if (guard.expired() || m_closed)
        co_return;
    setBusy(false);
    if (!ok) {
        showToast(m_scene ? QStringLiteral("Error deleting scene: Exception: Failed to delete scene")
                          : QStringLiteral("Error deleting character: Exception: Failed to delete character"));
        co_return;
    }
    announce(m_scene ? QStringLiteral("Scene deleted successfully") : QStringLiteral("Character deleted successfully"));
    Q_EMIT deleted();
}

void StoryEditController::close() {
    m_closed = true;
    m_people->close();
}

} // namespace qm
