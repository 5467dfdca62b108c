#include "features/story/story_screen_controller.h"

#include "features/story/story_controller.h"
#include "features/story/story_provenance.h"
#include "features/story/story_service.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/characters/character_card.h"
#include "services/characters/user_creations_service.h"
#include "utils/code_points.h"

#include <QLocale>

#include <exception>

namespace qm::story {

namespace {

StoryScreenController::AgentAsker &screenAgentAsker() {
    static StoryScreenController::AgentAsker asker;
    return asker;
}

QString screenTrimmed(const std::optional<QString> &text) { return text.value_or(QString()).trimmed(); }

QVariantMap menuEntry(const char *value, const QString &label) {
    return {{QStringLiteral("value"), QString::fromLatin1(value)}, {QStringLiteral("label"), label}};
}

struct StoryIntensity {
    const char *key;
    const char *label;
    const char *description;
};
const StoryIntensity kStoryIntensities[] = {
    {"gentle", "Gentle", "Warm, hopeful, low pressure."},
    {"honest", "Honest", "Real stakes. People say what they think."},
    {"unfiltered", "Unfiltered", "No softening. Hard truths, dark turns."},
};

} // namespace

StoryScreenController::StoryScreenController(QObject *parent)
    : QObject(parent), m_composerField(new TextEditingController(this)) {
    m_dictation = new DictationToggle(
        m_composerField, [this](QString message) { showSnack(message); }, this);
}

QObject *StoryScreenController::composerFieldObject() const { return m_composerField; }

StoryScreenController::~StoryScreenController() { dispose(); }

void StoryScreenController::setAgentAsker(AgentAsker asker) { screenAgentAsker() = std::move(asker); }

const QList<qint64> &StoryScreenController::pictureWaits() {
    static const QList<qint64> waits{8'000, 12'000, 20'000, 30'000, 45'000};
    return waits;
}

std::optional<StoryScreenController::Opening> StoryScreenController::openingOf(const QVariantMap &arguments) {
    auto given = [&](const char *key) {
        const QVariant v = arguments.value(QString::fromLatin1(key));
        return v.isValid() && !v.isNull();
    };
    Opening out;
    out.kind = given("character") || given("characterId") ? StoryKind::character : StoryKind::scenario;
    std::optional<QString> id;
    for (const char *card : {"character", "scenario"})
        if (!id && given(card))
            id = arguments.value(QString::fromLatin1(card)).toMap().value(QStringLiteral("id")).toString();
    for (const char *key : {"characterId", "scenarioId"})
        if (!id && given(key))
            id = arguments.value(QString::fromLatin1(key)).toString();
    if (!id || id->isEmpty() || id->contains(QLatin1Char('/')))
        return std::nullopt;
    out.id = *id;
    return out;
}

void StoryScreenController::setArguments(const QVariantMap &arguments) {
    if (m_begun || arguments == m_arguments)
        return;
    m_arguments = arguments;
    Q_EMIT argumentsChanged();
}

bool StoryScreenController::setCardFrom(const QVariantMap &map) {
    try {
        if (m_kind == StoryKind::character) {
            QVariantMap withId = map;
            withId.insert(QStringLiteral("id"), m_id);
            m_character = std::make_unique<CharacterCard>(CharacterCard::fromJson(withId));
        } else {
            m_scenario = std::make_unique<ScenarioCard>(ScenarioCard::fromMap(map, m_id));
        }
    } catch (const CardTypeError &) {
        return false;
    }
    Q_EMIT cardChanged();
    return true;
}

void StoryScreenController::begin() {
    if (m_begun)
        return;
    m_begun = true;
    // Started once the page that asked is wholly made (its lists take their first rows
    // only then).
    QMetaObject::invokeMethod(this, &StoryScreenController::start, Qt::QueuedConnection);
}

void StoryScreenController::start() {
    if (m_disposed)
        return;
    const std::optional<Opening> opening = openingOf(m_arguments);
    if (!opening)
        return;
    m_kind = opening->kind;
    m_id = opening->id;
    const QString cardKey = m_kind == StoryKind::character ? QStringLiteral("character") : QStringLiteral("scenario");
    const QVariant card = m_arguments.value(cardKey);
    if (card.isValid() && !card.isNull())
        setCardFrom(card.toMap());
    std::optional<QString> thread;
    const QString threadId = m_arguments.value(QStringLiteral("conversationId")).toString();
    if (!threadId.isEmpty())
        thread = threadId;
    m_story = new StoryController(m_kind, m_id, thread, m_arguments.value(QStringLiteral("fresh")).toBool(), this);
    connect(m_story, &StoryController::messagesChanged, this, &StoryScreenController::rebuildThread);
    connect(m_story, &StoryController::messagesChanged, this, &StoryScreenController::noticeRowChanged);
    connect(m_story, &StoryController::loadingOlderChanged, this, &StoryScreenController::rebuildThread);
    connect(m_story, &StoryController::noticeChanged, this, &StoryScreenController::noticeRowChanged);
    connect(m_story, &StoryController::openingChanged, this, &StoryScreenController::rebuildThread);
    // The live row comes and goes with the turn; its growing text is read by the row itself,
    // so a flush that only grows the text rebuilds nothing.
    connect(m_story, &StoryController::liveChanged, this, [this] {
        if (m_story->live() != m_liveRow)
            rebuildThread();
    });
    rebuildThread();
    Q_EMIT storyChanged();
    Q_EMIT cardChanged();
    spawn(loadCard());
    m_story->start();
}

QCoro::Task<void> StoryScreenController::loadCard() {
    const std::weak_ptr<int> guard = m_guard;
    if (m_kind == StoryKind::character && !m_character) {
        auto fetching = CharacterService::fetchCharacterById(m_id);
        std::optional<CharacterCard> card = co_await std::move(fetching);
        if (guard.expired() || m_disposed)
            co_return;
        if (card) {
            m_character = std::make_unique<CharacterCard>(std::move(*card));
            Q_EMIT cardChanged();
        }
    } else if (m_kind == StoryKind::scenario && !m_scenario) {
        auto fetching = ScenarioService::fetchScenarioById(m_id);
        std::optional<ScenarioCard> card = co_await std::move(fetching);
        if (guard.expired() || m_disposed)
            co_return;
        if (card) {
            m_scenario = std::make_unique<ScenarioCard>(std::move(*card));
            Q_EMIT cardChanged();
        }
    }
    auto labelling = provenanceLabel(creatorId(), cardIsPublic());
    const QString label = co_await std::move(labelling);
    if (guard.expired() || m_disposed)
        co_return;
    if (label != m_provenance) {
        m_provenance = label;
        Q_EMIT provenanceChanged();
    }
    if (picture().isEmpty())
        co_await waitForPicture();
}

QCoro::Task<void> StoryScreenController::waitForPicture() {
    const std::weak_ptr<int> guard = m_guard;
    const QString path =
        (m_kind == StoryKind::character ? QStringLiteral("characters/") : QStringLiteral("scenarios/")) + m_id;
    for (int read = 0; read < kPictureReads; ++read) {
        if (guard.expired() || m_disposed)
            co_return;
        QVariantMap data;
        try {
            auto reading = platform::Platform::instance().documents().get(platform::DocumentStore::doc(path));
            const platform::DocumentSnapshot doc = co_await std::move(reading);
            data = doc.data;
        } catch (const std::exception &) {
            co_return;
        }
        if (guard.expired() || m_disposed)
            co_return;
        if (!data.value(QStringLiteral("picture")).toString().isEmpty()) {
            setCardFrom(data);
            co_return;
        }
        if (data.value(QStringLiteral("picture_status")).toString() != QStringLiteral("pending") ||
            read == kPictureReads - 1)
            co_return;
        co_await delay(pictureWaits().at(read));
    }
}

QString StoryScreenController::title() const {
    if (m_kind == StoryKind::character)
        return m_character ? m_character->name : QString();
    return m_scenario ? m_scenario->title.value_or(QString()) : QString();
}

QString StoryScreenController::picture() const {
    if (m_kind == StoryKind::character)
        return m_character ? m_character->imageUrl() : QString();
    return m_scenario ? m_scenario->picture.value_or(QString()) : QString();
}

QString StoryScreenController::introText() const {
    if (m_kind == StoryKind::scenario)
        return m_scenario ? screenTrimmed(m_scenario->description) : QString();
    if (!m_character)
        return QString();
    for (const auto &text : {m_character->tagline, m_character->description, m_character->about})
        if (!screenTrimmed(text).isEmpty())
            return screenTrimmed(text);
    return QString();
}

QString StoryScreenController::composerHint() const {
    if (m_kind == StoryKind::scenario)
        return QStringLiteral("Do or say anything\u2026");
    const QString name = title();
    return QStringLiteral("Say anything to ") + (name.isEmpty() ? QStringLiteral("them") : name) +
           QStringLiteral("\u2026");
}

QString StoryScreenController::postRequest() const {
    const QString what = m_kind == StoryKind::character ? QStringLiteral("conversation with") : QStringLiteral("story");
    const QString thread = m_story ? m_story->conversationId() : QString();
    return QStringLiteral("Make a post from my ") + what + QStringLiteral(" \"") + title() +
           QStringLiteral("\" (story thread ") + thread +
           QStringLiteral("). Read it first, then offer me three beats to choose from.");
}

std::optional<QString> StoryScreenController::creatorId() const {
    if (m_character)
        return m_character->creatorId;
    if (m_scenario)
        return m_scenario->creatorId;
    return std::nullopt;
}

bool StoryScreenController::cardIsPublic() const {
    if (m_character)
        return m_character->isPublic;
    if (m_scenario)
        return m_scenario->isPublic;
    return false;
}

void StoryScreenController::rebuildThread() {
    QVariantList rows;
    const QList<StoryMessage> &messages = m_story->messages();
    rows.reserve(messages.size() + 3);
    // The newest end: the beat being written while a turn runs.
    m_liveRow = m_story->live();
    if (m_liveRow)
        rows << QVariantMap{{QStringLiteral("kind"), QStringLiteral("live")}, {QStringLiteral("id"), QString()}};
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        QVariantMap row = StoryController::viewOf(*it);
        row.insert(QStringLiteral("kind"), QStringLiteral("message"));
        rows << row;
    }
    // The oldest end: the ring while older beats load, the intro once none are left.
    if (m_story->loadingOlder())
        rows << QVariantMap{{QStringLiteral("kind"), QStringLiteral("older")}, {QStringLiteral("id"), QString()}};
    if (showIntro())
        rows << QVariantMap{{QStringLiteral("kind"), QStringLiteral("intro")}, {QStringLiteral("id"), QString()}};
    if (rows != m_thread) {
        m_thread = rows;
        Q_EMIT threadChanged();
    }
}

int StoryScreenController::messageRows() const {
    int n = 0;
    for (const QVariant &row : m_thread)
        n += row.toMap().value(QStringLiteral("kind")) == QLatin1String("message") ? 1 : 0;
    return n;
}

bool StoryScreenController::showIntro() const {
    return !m_story || !m_story->hasOlder() || m_story->messages().isEmpty();
}

bool StoryScreenController::showTryAgain() const {
    if (!m_story || !m_story->notice())
        return false;
    const QList<StoryMessage> &messages = m_story->messages();
    return messages.isEmpty() || !(messages.last().isUser && messages.last().status == StoryMessageStatus::failed);
}

QVariantList StoryScreenController::menuEntries() const {
    const bool character = m_kind == StoryKind::character;
    return {
        menuEntry("new", character ? QStringLiteral("New conversation") : QStringLiteral("New playthrough")),
        menuEntry("post", QStringLiteral("Make a post from this story")),
        menuEntry("threads", character ? QStringLiteral("Past conversations") : QStringLiteral("Past playthroughs"))};
}

QString StoryScreenController::threadsHeading() const {
    return m_kind == StoryKind::character ? QStringLiteral("Your conversations") : QStringLiteral("Your playthroughs");
}

bool StoryScreenController::send(const QString &text) {
    const QString trimmed = text.trimmed();
    if (!m_story || trimmed.isEmpty() || !m_story->canAct())
        return false;
    m_dictation->discard();
    m_composerField->setText(QString());
    m_story->sendText(trimmed);
    return true;
}

bool StoryScreenController::pickMove(int index) {
    if (!m_story || !m_story->canAct() || index < 0 || index >= m_story->moves().size())
        return false;
    m_story->pickMove(index);
    return true;
}

bool StoryScreenController::unfold() {
    if (!m_story || !m_story->canAct())
        return false;
    m_story->unfold();
    return true;
}

QString StoryScreenController::moveText(int index) const {
    if (!m_story || index < 0 || index >= m_story->moves().size())
        return QString();
    return m_story->moves().at(index).text;
}

void StoryScreenController::retry(const QString &messageId) {
    if (m_story)
        m_story->retryMessage(messageId);
}

void StoryScreenController::tryAgain() {
    if (!m_story || m_story->live())
        return;
    m_story->clearNotice();
    m_story->unfold();
}

void StoryScreenController::closeNotice() {
    if (m_story)
        m_story->clearNotice();
}

void StoryScreenController::loadOlderNear(qreal distanceFromOldest) {
    if (m_story && distanceFromOldest < 400)
        m_story->fetchOlder();
}

void StoryScreenController::openSettings() {
    if (m_story)
        spawn(settingsTask());
}

QCoro::Task<void> StoryScreenController::settingsTask() {
    const std::weak_ptr<int> guard = m_guard;
    auto loading = m_story->loadSettings();
    co_await std::move(loading);
    if (guard.expired() || m_disposed)
        co_return;
    Q_EMIT settingsRequested(m_story->settingsForView());
}

void StoryScreenController::saveSettings(const QVariantMap &settings) {
    if (m_story)
        spawn(saveSettingsTask(StorySettings::fromMap(settings)));
}

QCoro::Task<void> StoryScreenController::saveSettingsTask(StorySettings settings) {
    const std::weak_ptr<int> guard = m_guard;
    auto saving = m_story->updateSettings(settings);
    const bool saved = co_await std::move(saving);
    if (guard.expired() || m_disposed)
        co_return;
    if (!saved)
        showSnack(QString::fromUtf8(kSettingsFailed));
}

void StoryScreenController::openThreads() {
    if (m_story)
        spawn(threadsTask());
}

QCoro::Task<void> StoryScreenController::threadsTask() {
    const std::weak_ptr<int> guard = m_guard;
    auto listing = StoryService::threadsFor(m_kind, m_id);
    const QList<StoryThreadEntry> entries = co_await std::move(listing);
    if (guard.expired() || m_disposed)
        co_return;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString open = m_story->conversationId();
    QVariantList rows;
    for (const StoryThreadEntry &e : entries) {
        const QString preview = e.preview.trimmed().isEmpty() ? QStringLiteral("Untitled") : e.preview;
        const QString date = e.at ? english.toString(e.at->toLocalTime(), QStringLiteral("ddd, MMM d")) : QString();
        rows << QVariantMap{{QStringLiteral("id"), e.id},
                            {QStringLiteral("preview"), preview},
                            {QStringLiteral("date"), date},
                            {QStringLiteral("current"), e.id == open}};
    }
    m_threads = rows;
    Q_EMIT threadsChanged();
    Q_EMIT threadsRequested();
}

QVariantMap StoryScreenController::baseArguments() const {
    QVariantMap out;
    if (m_character)
        out.insert(QStringLiteral("character"), m_character->toCacheJson());
    if (m_scenario) {
        QVariantMap map = m_scenario->toMap();
        map.insert(QStringLiteral("id"), m_scenario->id);
        out.insert(QStringLiteral("scenario"), map);
    }
    out.insert(m_kind == StoryKind::character ? QStringLiteral("characterId") : QStringLiteral("scenarioId"), m_id);
    return out;
}

QVariantMap StoryScreenController::freshArguments() const {
    if (!m_story)
        return {};
    QVariantMap out = baseArguments();
    out.insert(QStringLiteral("fresh"), true);
    return out;
}

QVariantMap StoryScreenController::threadArguments(const QString &conversationId) const {
    if (!m_story || conversationId.isEmpty() || conversationId == m_story->conversationId())
        return {};
    QVariantMap out = baseArguments();
    out.insert(QStringLiteral("conversationId"), conversationId);
    return out;
}

void StoryScreenController::askAgent() { askAgent(postRequest()); }

void StoryScreenController::askAgent(const QString &request) {
    if (screenAgentAsker())
        screenAgentAsker()(request);
}

void StoryScreenController::showSnack(const QString &text) {
    m_snack = text;
    ++m_snackSerial;
    Q_EMIT snackChanged();
}

void StoryScreenController::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_dictation->dispose();
    if (m_story)
        m_story->dispose();
}

// ---- the settings sheet's working copy ----

void StorySettingsDraft::setLife(bool life) {
    if (life == m_life)
        return;
    m_life = life;
    Q_EMIT changed();
}

void StorySettingsDraft::setIntensity(const QString &intensity) {
    bool known = false;
    for (const StoryIntensity &i : kStoryIntensities)
        known = known || intensity == QLatin1String(i.key);
    if (!known || intensity == m_intensity)
        return;
    m_intensity = intensity;
    Q_EMIT changed();
}

void StorySettingsDraft::setDirection(const QString &direction) {
    const QString cut = firstCodePoints(direction, kDirectionLimit);
    if (cut == m_direction)
        return;
    m_direction = cut;
    Q_EMIT changed();
}

QString StorySettingsDraft::intensityDescription() const {
    for (const StoryIntensity &i : kStoryIntensities)
        if (m_intensity == QLatin1String(i.key))
            return QString::fromUtf8(i.description);
    return QString();
}

QVariantList StorySettingsDraft::intensities() {
    QVariantList out;
    for (const StoryIntensity &i : kStoryIntensities)
        out << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(i.key)},
                           {QStringLiteral("label"), QString::fromLatin1(i.label)},
                           {QStringLiteral("description"), QString::fromUtf8(i.description)}};
    return out;
}

int StorySettingsDraft::directionLength() const { return int(codePointCount(m_direction)); }

void StorySettingsDraft::reset(const QVariantMap &settings) {
    const StorySettings s = StorySettings::fromMap(settings);
    m_life = s.life;
    m_intensity = s.intensity;
    m_direction = firstCodePoints(s.direction, kDirectionLimit);
    Q_EMIT changed();
}

QVariantMap StorySettingsDraft::saved() const {
    StorySettings s;
    s.life = m_life;
    s.intensity = m_intensity;
    s.direction = m_direction.trimmed();
    return s.toMap();
}

} // namespace qm::story
