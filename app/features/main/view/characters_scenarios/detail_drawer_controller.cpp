#include "features/main/view/characters_scenarios/detail_drawer_controller.h"

#include "features/story/story_provenance.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/characters/character_card.h"
#include "services/characters/user_creations_service.h"
#include "services/usage/user_activity_service.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>
#include <exception>

namespace qm {

namespace {

QString drawerUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString drawerText(const std::optional<QString> &value) { return value.value_or(QString()); }

// The opener's card as its screen hands it over: QML gives a card's counts back as
// JavaScript numbers, whole ones included, which the card reader takes for decimals
// (and so for no count). A whole number there is the count the opener held.
QVariantMap withWholeCounts(QVariantMap map) {
    for (const char *key : {"likes", "interaction_count", "message_count"}) {
        const QString name = QString::fromLatin1(key);
        const QVariant value = map.value(name);
        if (value.typeId() != QMetaType::Double)
            continue;
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 9.0e15)
            map.insert(name, qint64(number));
    }
    return map;
}

} // namespace

DetailDrawerController::DetailDrawerController(QObject *parent) : QObject(parent) {}

DetailDrawerController::~DetailDrawerController() = default;

void DetailDrawerController::setCharacter(const QVariantMap &map) {
    if (m_open || map == m_characterMap)
        return;
    m_characterMap = map;
    try {
        m_character =
            map.isEmpty() ? nullptr : std::make_unique<CharacterCard>(CharacterCard::fromJson(withWholeCounts(map)));
    } catch (const CardTypeError &e) {
        log::print(QStringLiteral("Unreadable character in the detail drawer: ") + QString::fromUtf8(e.what()));
        m_character.reset();
    }
    if (m_character)
        m_scenario.reset();
    Q_EMIT itemChanged();
    Q_EMIT likeChanged();
}

void DetailDrawerController::setScenario(const QVariantMap &map) {
    if (m_open || map == m_scenarioMap)
        return;
    m_scenarioMap = map;
    try {
        m_scenario = map.isEmpty() ? nullptr
                                   : std::make_unique<ScenarioCard>(ScenarioCard::fromMap(
                                         withWholeCounts(map), map.value(QStringLiteral("id")).toString()));
    } catch (const CardTypeError &e) {
        log::print(QStringLiteral("Unreadable scene in the detail drawer: ") + QString::fromUtf8(e.what()));
        m_scenario.reset();
    }
    if (m_scenario)
        m_character.reset();
    Q_EMIT itemChanged();
    Q_EMIT likeChanged();
}

void DetailDrawerController::setCanStart(bool canStart) {
    if (canStart == m_canStart)
        return;
    m_canStart = canStart;
    Q_EMIT itemChanged();
}

QString DetailDrawerController::itemId() const {
    if (m_scenario)
        return m_scenario->id;
    return m_character ? m_character->id : QString();
}

QString DetailDrawerController::name() const {
    if (m_scenario)
        return m_scenario->title ? *m_scenario->title : QStringLiteral("Untitled");
    return m_character ? m_character->name : QString();
}

QString DetailDrawerController::picture() const {
    if (m_scenario)
        return drawerText(m_scenario->picture);
    return m_character ? m_character->imageUrl() : QString();
}

QString DetailDrawerController::subtitle() const {
    if (m_scenario)
        return drawerText(m_scenario->summary);
    return m_character ? drawerText(m_character->tagline) : QString();
}

std::optional<QString> DetailDrawerController::creatorId() const {
    if (m_character)
        return m_character->creatorId;
    if (m_scenario)
        return m_scenario->creatorId;
    return std::nullopt;
}

bool DetailDrawerController::owner() const {
    const QString uid = drawerUid();
    return !uid.isEmpty() && cards::isOwnItem(creatorId().value_or(QString()), uid);
}

QString DetailDrawerController::category() const { return m_character ? m_character->category : QString(); }
QString DetailDrawerController::about() const {
    return m_character ? drawerText(m_character->about).trimmed() : QString();
}
QString DetailDrawerController::backstory() const {
    return m_character ? drawerText(m_character->backstory).trimmed() : QString();
}
QString DetailDrawerController::description() const {
    return m_scenario ? drawerText(m_scenario->description).trimmed() : QString();
}
QStringList DetailDrawerController::tags() const { return m_scenario ? m_scenario->tags : QStringList(); }
QStringList DetailDrawerController::goals() const { return m_scenario ? m_scenario->goals : QStringList(); }
QStringList DetailDrawerController::characters() const { return m_scenario ? m_scenario->characters : QStringList(); }

int DetailDrawerController::challengeCount() const { return m_scenario ? int(m_scenario->challenges.size()) : 0; }

int DetailDrawerController::interactionCount() const {
    if (m_scenario)
        return int(m_scenario->interactionCount);
    return m_character ? int(m_character->interactionCount) : 0;
}

QString DetailDrawerController::creatorName() const {
    const QString creator = creatorId().value_or(QString());
    const qsizetype cut = creator.lastIndexOf(QLatin1Char('_'));
    return cut < 0 ? QStringLiteral("Anonymous") : creator.mid(cut + 1);
}

int DetailDrawerController::likes() const {
    if (m_scenario)
        return int(m_scenario->likes);
    return m_character ? int(m_character->likes) : 0;
}

void DetailDrawerController::open() {
    if (m_open || (!m_character && !m_scenario))
        return;
    m_open = true;
    checkLikeStatus();
    if (m_scenario)
        UserActivityService::trackScenarioViewed(itemId());
    else
        UserActivityService::trackCharacterViewed(itemId());
    spawn(loadProvenance());
}

void DetailDrawerController::close() { m_closed = true; }

void DetailDrawerController::checkLikeStatus() {
    if (m_likeChecked || (!m_character && !m_scenario))
        return;
    m_likeChecked = true;
    spawn(loadLiked());
}

QCoro::Task<void> DetailDrawerController::loadLiked() {
    const std::weak_ptr<int> guard = m_guard;
    auto asking = m_scenario ? ScenarioService::hasUserLikedScenario(itemId())
                             : CharacterService::hasUserLikedCharacter(itemId());
    const bool liked = co_await std::move(asking);
    if (guard.expired() || m_closed)
        co_return;
    if (liked != m_liked) {
        m_liked = liked;
        Q_EMIT likeChanged();
    }
}

QCoro::Task<void> DetailDrawerController::loadProvenance() {
    const std::weak_ptr<int> guard = m_guard;
    if (m_provenanceStarted)
        co_return;
    m_provenanceStarted = true;
    const bool isPublic = m_character ? m_character->isPublic : (m_scenario && m_scenario->isPublic);
    auto labelling = story::provenanceLabel(creatorId(), isPublic);
    const QString label = co_await std::move(labelling);
    if (guard.expired())
        co_return;
    m_provenance = label;
    Q_EMIT provenanceChanged();
}

void DetailDrawerController::toggleLike() {
    if (m_character || m_scenario)
        spawn(toggleLikeTask());
}

QCoro::Task<void> DetailDrawerController::toggleLikeTask() {
    const std::weak_ptr<int> guard = m_guard;
    auto toggling =
        m_scenario ? ScenarioService::toggleLikeScenario(itemId()) : CharacterService::toggleLikeCharacter(itemId());
    const std::optional<bool> result = co_await std::move(toggling);
    if (guard.expired() || m_closed)
        co_return;
    if (!result) {
        if (!m_quietLikeFailure)
            showSnack(QString::fromUtf8(kLikeFailed));
        co_return;
    }
    m_liked = *result;
    if (m_scenario)
        m_scenario->likes = likesAfterToggle(m_scenario->likes, m_liked);
    else if (m_character)
        m_character->likes = likesAfterToggle(m_character->likes, m_liked);
    Q_EMIT likeChanged();
    Q_EMIT likesStored(m_scenario != nullptr, itemId(), likes());
    if (m_scenario)
        showSnack(m_liked ? QStringLiteral("You liked this scene!") : QStringLiteral("You unliked this scene"));
    else
        showSnack(m_liked ? QStringLiteral("You liked this character!") : QStringLiteral("You unliked this character"));
}

DetailDrawerController::Share DetailDrawerController::linkShare(const QString &link) const {
    QString title;
    QString message;
    if (m_scenario) {
        title = drawerText(m_scenario->title).isEmpty() ? QStringLiteral("Scene") : *m_scenario->title;
        message = QStringLiteral("Check out this scene: ") + title;
        if (!drawerText(m_scenario->summary).isEmpty())
            message += QStringLiteral(" - ") + *m_scenario->summary;
    } else if (m_character) {
        title = m_character->name.isEmpty() ? QStringLiteral("Character") : m_character->name;
        message = QStringLiteral("Check out this character: ") + title;
        if (!drawerText(m_character->tagline).isEmpty())
            message += QStringLiteral(" - ") + *m_character->tagline;
    }
    return {message + QStringLiteral("\n\n") + link,
            QStringLiteral("Check out \"") + title + QStringLiteral("\" on QuillMere")};
}

DetailDrawerController::Share DetailDrawerController::plainShare() const {
    QString message;
    if (m_scenario) {
        message = QStringLiteral("Check out this scene: ") + m_scenario->title.value_or(QStringLiteral("Untitled"));
        if (m_scenario->summary)
            message += QStringLiteral(" - ") + *m_scenario->summary;
    } else if (m_character) {
        message = QStringLiteral("Check out this character: ") + m_character->name;
        if (m_character->tagline)
            message += QStringLiteral(" - ") + *m_character->tagline;
    }
    return {message, QStringLiteral("Check out this content from QuillMere")};
}

void DetailDrawerController::copy(const Share &share) {
    m_sharedText = share.text;
    m_sharedSubject = share.subject;
    if (QClipboard *board = QGuiApplication::clipboard())
        board->setText(share.text);
}

void DetailDrawerController::share() {
    if (m_sharing || m_closed || (!m_character && !m_scenario))
        return;
    m_sharing = true;
    Q_EMIT sharingChanged();
    const QString id = itemId();
    QString link;
    if (!id.isEmpty()) {
        try {
            link = m_scenario ? AppLinkService::createScenarioLink(id) : AppLinkService::createCharacterLink(id);
        } catch (const std::exception &e) {
            log::print(QStringLiteral("Could not make the share link: ") + QString::fromUtf8(e.what()));
        }
    }
    copy(link.isEmpty() ? plainShare() : linkShare(link));
    m_sharing = false;
    Q_EMIT sharingChanged();
    // The desktop has no share sheet: the text is on the clipboard, and the person is told.
    showSnack(QString::fromUtf8(kShareCopied));
}

QVariantMap DetailDrawerController::profileTarget() const {
    const QString creator = creatorId().value_or(QString());
    const qsizetype cut = creator.indexOf(QLatin1Char('_'));
    if (cut < 0)
        return {};
    return {{QStringLiteral("accountId"), creator.left(cut)}, {QStringLiteral("avatarId"), creator.mid(cut + 1)}};
}

QVariantMap DetailDrawerController::startArguments() const {
    if (!m_canStart || itemId().isEmpty())
        return {};
    if (m_scenario) {
        QVariantMap map = m_scenario->toMap();
        map.insert(QStringLiteral("id"), m_scenario->id);
        return {{QStringLiteral("scenario"), map}};
    }
    return {{QStringLiteral("character"), m_character->toCacheJson()}};
}

void DetailDrawerController::showSnack(const QString &snackText) {
    m_snack = snackText;
    ++m_snackSerial;
    Q_EMIT snackChanged();
}

} // namespace qm
