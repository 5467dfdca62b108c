#include "features/loops/view/parts/activity_face.h"

#include "features/loops/model/board/assignees.h"
#include "foundation/values.h"

#include <QTextBoundaryFinder>

namespace qm {

namespace {

QString glyph(char16_t code) { return QString(QChar(code)); }

std::optional<Assignee> lookUp(const AssigneeDirectory *directory, const QString &id) {
    if (!directory)
        return std::nullopt;
    return directory->find(id);
}

bool isAvatar(const std::optional<Assignee> &found) { return found && found->kind == AssigneeKind::avatar; }

} // namespace

const AssigneeDirectory *FaceSpec::registeredDirectory() {
    return AssigneeDirectory::isRegistered() ? &AssigneeDirectory::to() : nullptr;
}

QString FaceSpec::kindGlyph(const QString &agentId) {
    const QString agent = AssigneeDirectory::canonicalAgentId(agentId).toLower();
    if (agent == QLatin1String("video"))
        return glyph(kFilmGlyph);
    if (agent == QLatin1String("image"))
        return glyph(kPictureGlyph);
    if (agent == QLatin1String("music"))
        return glyph(kMusicGlyph);
    if (agent == QLatin1String("board"))
        return glyph(kBoardGlyph);
    return glyph(kChatGlyph);
}

QString FaceSpec::letter(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    return trimmed.left(end > 0 ? end : trimmed.size()).toUpper();
}

QString FaceSpec::caseName(FaceCase faceCase) {
    switch (faceCase) {
    case FaceCase::me:
        return QStringLiteral("me");
    case FaceCase::avatar:
        return QStringLiteral("avatar");
    case FaceCase::kind:
        return QStringLiteral("kind");
    case FaceCase::letter:
        return QStringLiteral("letter");
    }
    return QStringLiteral("me");
}

FaceSpec FaceSpec::of(const Loop &card, const AssigneeDirectory *directory) {
    const QVariantMap context = card.displayContext();
    const QVariantMap run = card.run.value_or(QVariantMap());

    QStringList agents;
    for (const QString &raw : {scalarText(run.value(QStringLiteral("agent_id"))),
                               scalarText(context.value(QStringLiteral("sender_agent_id"))), card.assignee}) {
        const QString id = raw.trimmed();
        if (!id.isEmpty() && id != QLatin1String(Assignee::kMeId))
            agents << id;
    }

    QStringList contextAvatarIds;
    QString firstContextName;
    for (const QVariant &entry : readList(context, "avatars")) {
        const QVariantMap avatar = mapOf(entry);
        contextAvatarIds << scalarText(avatar.value(QStringLiteral("id"))).trimmed();
        const QString name = scalarText(avatar.value(QStringLiteral("name"))).trimmed();
        if (firstContextName.isEmpty())
            firstContextName = name;
    }
    const QString ownAvatarId = card.avatarId.trimmed();
    const QStringList avatarCandidates = QStringList{ownAvatarId} + contextAvatarIds + agents;

    std::optional<Assignee> avatar;
    for (const QString &id : avatarCandidates) {
        if (id.isEmpty())
            continue;
        const std::optional<Assignee> found = lookUp(directory, id);
        if (isAvatar(found)) {
            avatar = found;
            break;
        }
    }

    QString agent;
    for (const QString &id : agents) {
        if (!isAvatar(lookUp(directory, id))) {
            agent = id;
            break;
        }
    }
    if (agent.isEmpty() && scalarText(run.value(QStringLiteral("driver"))).trimmed() == QLatin1String("mcp"))
        agent = QStringLiteral("chat");
    const std::optional<QString> badge = agent.isEmpty() ? std::nullopt : std::optional<QString>(kindGlyph(agent));

    const bool namesAvatar = !ownAvatarId.isEmpty() || std::any_of(contextAvatarIds.cbegin(), contextAvatarIds.cend(),
                                                                   [](const QString &id) { return !id.isEmpty(); });
    const QString contextName = scalarText(context.value(QStringLiteral("avatarName"))).trimmed();
    const QString person = glyph(kPersonGlyph);

    if (!avatar) {
        if (namesAvatar && directory && !directory->loaded())
            return {FaceCase::letter, {}, contextName.isEmpty() ? firstContextName : contextName, person, badge};
        if (!contextName.isEmpty())
            return {FaceCase::letter, {}, contextName, person, badge};
        if (!agent.isEmpty()) {
            const std::optional<Assignee> found = lookUp(directory, agent);
            return {FaceCase::kind, {}, found ? found->name : QString(), kindGlyph(agent), std::nullopt};
        }
        return {FaceCase::me, directory ? directory->mePhoto().trimmed() : QString(), QStringLiteral("Me"), person,
                std::nullopt};
    }
    const QString image = avatar->imageUrl.value_or(QString()).trimmed();
    if (!image.isEmpty())
        return {FaceCase::avatar, image, avatar->name, person, badge};
    return {FaceCase::letter, {}, avatar->name, person, badge};
}

FaceSpec FaceSpec::forAvatar(const QString &avatarId, const QString &avatarName, const QString &sourceAgent,
                             const AssigneeDirectory *directory) {
    const QString id = avatarId.trimmed();
    std::optional<Assignee> avatar;
    if (!id.isEmpty()) {
        const std::optional<Assignee> found = lookUp(directory, id);
        if (isAvatar(found))
            avatar = found;
    }
    const QString agent = sourceAgent.trimmed();
    const std::optional<QString> badge = agent.isEmpty() ? std::nullopt : std::optional<QString>(kindGlyph(agent));
    const QString name = avatar ? avatar->name : avatarName.trimmed();
    const QString image = avatar ? avatar->imageUrl.value_or(QString()).trimmed() : QString();
    const QString person = glyph(kPersonGlyph);
    if (!image.isEmpty())
        return {FaceCase::avatar, image, name, person, badge};
    if (!name.isEmpty())
        return {FaceCase::letter, {}, name, person, badge};
    return {FaceCase::kind, {}, {}, badge.value_or(glyph(kPictureGlyph)), std::nullopt};
}

ActivityFaceModel::ActivityFaceModel(QObject *parent) : QObject(parent) { refresh(); }

QVariantMap ActivityFaceModel::cardMap(const Loop &card) {
    QVariantMap map = card.toFirestore();
    map.insert(QStringLiteral("id"), card.id);
    return map;
}

void ActivityFaceModel::setCard(const QVariantMap &card) {
    if (card == m_card)
        return;
    m_card = card;
    m_loop.reset();
    if (!card.isEmpty()) {
        QString problem;
        m_loop = Loop::tryFromFirestore(scalarText(card.value(QStringLiteral("id"))), card, &problem);
    }
    Q_EMIT inputsChanged();
    refresh();
}

void ActivityFaceModel::setAvatarId(const QString &id) {
    if (id == m_avatarId)
        return;
    m_avatarId = id;
    Q_EMIT inputsChanged();
    refresh();
}

void ActivityFaceModel::setAvatarName(const QString &name) {
    if (name == m_avatarName)
        return;
    m_avatarName = name;
    Q_EMIT inputsChanged();
    refresh();
}

void ActivityFaceModel::setSourceAgent(const QString &agent) {
    if (agent == m_sourceAgent)
        return;
    m_sourceAgent = agent;
    Q_EMIT inputsChanged();
    refresh();
}

void ActivityFaceModel::follow() {
    if (m_followed || !AssigneeDirectory::isRegistered())
        return;
    m_followed = &AssigneeDirectory::to();
    m_directoryChanged = connect(m_followed.data(), &AssigneeDirectory::changed, this, &ActivityFaceModel::refresh);
}

void ActivityFaceModel::refresh() {
    follow();
    const AssigneeDirectory *directory = m_followed.data();
    const FaceSpec spec = m_loop ? FaceSpec::of(*m_loop, directory)
                                 : FaceSpec::forAvatar(m_avatarId, m_avatarName, m_sourceAgent, directory);
    if (spec == m_spec)
        return;
    m_spec = spec;
    Q_EMIT specChanged();
}

} // namespace qm
