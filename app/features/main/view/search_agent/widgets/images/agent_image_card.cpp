#include "features/main/view/search_agent/widgets/images/agent_image_card.h"
#include "foundation/values.h"

#include "core/api_client.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/widgets/media/media_address.h"
#include "foundation/async.h"
#include "services/ai/image_take_service.h"

#include <QUrl>

namespace qm {

namespace {

constexpr int kReferenceLimit = 6;

QStringList takeTexts(const QVariant &value) {
    QStringList out;
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return out;
    for (const QVariant &v : value.toList()) {
        if (v.typeId() == QMetaType::QString)
            out.append(v.toString());
    }
    return out;
}

QStringList webReferences(const QStringList &list) {
    QStringList out;
    for (const QString &s : list) {
        if (s.startsWith(QLatin1String("http")))
            out.append(s);
    }
    return out;
}

} // namespace

double imageCardAspectValue(const QString &aspect) {
    const QStringList parts = aspect.trimmed().split(QLatin1Char(':'));
    if (parts.size() == 2) {
        bool okA = false;
        bool okB = false;
        const double a = parts[0].trimmed().toDouble(&okA);
        const double b = parts[1].trimmed().toDouble(&okB);
        if (okA && okB && a > 0 && b > 0)
            return a / b;
    }
    return 16.0 / 9.0;
}

QString imageCardFileTitle(const QString &title, const QString &prompt) {
    const QString t = title.trimmed();
    static const QStringList generic{QStringLiteral("generated image"), QStringLiteral("image edit"),
                                     QStringLiteral("image"), QStringLiteral("untitled")};
    if (t.isEmpty() || generic.contains(t.toLower()))
        return prompt;
    return t;
}

QString imageEditorAddress(const QString &imageUrl) {
    const QString address = imageUrl.trimmed();
    if (address.isEmpty())
        return {};
    return EnvConfig::websiteBaseUrl() + QStringLiteral("/ai/image?src=") +
           QString::fromLatin1(QUrl::toPercentEncoding(address));
}

AgentImageCardState::AgentImageCardState(QObject *parent) : QObject(parent) {}

AgentImageCardState::~AgentImageCardState() { *m_alive = false; }

void AgentImageCardState::setAttachment(const QVariantMap &attachment) {
    if (attachment == m_attachment)
        return;
    const QVariant oldContext = m_attachment.value(QStringLiteral("context"));
    const QVariant newContext = attachment.value(QStringLiteral("context"));
    m_attachment = attachment;
    if (m_localCtx) {
        const QStringList localTakes = takeTexts(m_localCtx->value(QStringLiteral("takes")));
        if (oldContext != newContext)
            m_localCtx.reset();
        else if (!localTakes.isEmpty() &&
                 takeTexts(newContext.toMap().value(QStringLiteral("takes"))).contains(localTakes.last()))
            m_localCtx.reset();
    }
    Q_EMIT changed();
}

void AgentImageCardState::setAspectRatio(const QString &aspect) {
    if (aspect == m_aspectInput)
        return;
    m_aspectInput = aspect;
    Q_EMIT changed();
}

void AgentImageCardState::setGenerating(bool generating) {
    if (generating == m_generating)
        return;
    m_generating = generating;
    Q_EMIT changed();
}

QObject *AgentImageCardState::chat() const { return m_chat.data(); }

void AgentImageCardState::setChat(QObject *chat) {
    auto *controller = qobject_cast<SearchAgentController *>(chat);
    if (controller == m_chat.data())
        return;
    m_chat = controller;
    Q_EMIT changed();
}

bool AgentImageCardState::canRegenerate() const { return !m_generating && m_chat; }

QVariantMap AgentImageCardState::context() const {
    if (m_localCtx)
        return *m_localCtx;
    return m_attachment.value(QStringLiteral("context")).toMap();
}

QStringList AgentImageCardState::takes() const { return takeTexts(context().value(QStringLiteral("takes"))); }

int AgentImageCardState::takeIndex() const {
    const QVariant v = context().value(QStringLiteral("takeIndex"));
    return isNumber(v) ? int(v.toDouble()) : 0;
}

int AgentImageCardState::takeCount() const {
    const QVariant v = context().value(QStringLiteral("takeCount"));
    return isNumber(v) ? int(v.toDouble()) : 1;
}

int AgentImageCardState::shownIndex() const { return m_chosenIndex.value_or(takeIndex()); }

QString AgentImageCardState::shownUrl() const {
    const QStringList list = takes();
    const int index = shownIndex();
    if (index >= 0 && index < list.size())
        return list.at(index);
    return m_attachment.value(QStringLiteral("url")).toString();
}

QString AgentImageCardState::shownSource() const {
    const QString url = shownUrl();
    return resolveMediaUrl(url).value_or(url);
}

bool AgentImageCardState::showArrows() const { return !m_generating && takeCount() > 1 && takes().size() >= 2; }
bool AgentImageCardState::canPrevious() const { return shownIndex() >= 1; }
bool AgentImageCardState::canNext() const { return shownIndex() < takeCount() - 1; }

QString AgentImageCardState::barLabel() const {
    if (m_generating || m_regenerating)
        return QStringLiteral("Generating");
    if (takeCount() < 2)
        return isEdit() ? QStringLiteral("Edit") : QString();
    return QString::number(shownIndex() + 1) + QStringLiteral(" / ") + QString::number(takeCount());
}

QString AgentImageCardState::aspect() const {
    const QVariant v = context().value(QStringLiteral("aspectRatio"));
    QString text = v.isValid() && !v.isNull() ? v.toString().trimmed() : QString();
    if (text.isEmpty())
        text = m_aspectInput.trimmed();
    return text;
}

QString AgentImageCardState::prompt() const {
    const QVariant v = context().value(QStringLiteral("prompt"));
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

QStringList AgentImageCardState::blockReferences() const {
    return webReferences(takeTexts(context().value(QStringLiteral("references"))));
}

QStringList AgentImageCardState::references() const { return m_chosenReferences.value_or(blockReferences()); }

QString AgentImageCardState::referencesLabel() const {
    const qsizetype n = references().size();
    return n == 0 ? QStringLiteral("References") : QStringLiteral("References \u00B7 ") + QString::number(n);
}

QString AgentImageCardState::referencesNote() const {
    const qsizetype n = references().size();
    if (n > kReferenceLimit)
        return QStringLiteral("Regenerate uses the first 6.");
    if (n == 0)
        return QStringLiteral("None yet \u2014 add one to steer likeness, which a prompt alone cannot.");
    return {};
}

QString AgentImageCardState::referencesScope() const {
    const QString id = m_attachment.value(QStringLiteral("execution_id")).toString().trimmed();
    return id.isEmpty() ? QStringLiteral("agent_chat") : id;
}

QString AgentImageCardState::aspectChoice() const { return m_chosenAspect.value_or(aspect()); }

QString AgentImageCardState::aspectFace() const {
    const QString choice = aspectChoice();
    return ImageTakeService::aspectRatios().contains(choice) ? choice : QStringLiteral("Same as this image");
}

QVariantList AgentImageCardState::aspectEntries() const {
    const QString choice = aspectChoice();
    const bool inTable = ImageTakeService::aspectRatios().contains(choice);
    QVariantList out;
    if (!inTable)
        out.append(
            QVariantMap{{"label", QStringLiteral("Same as this image")}, {"value", QString()}, {"current", true}});
    for (const QString &r : ImageTakeService::aspectRatios())
        out.append(QVariantMap{{"label", r}, {"value", r}, {"current", inTable && r == choice}});
    return out;
}

bool AgentImageCardState::isEdit() const {
    const QVariant v = context().value(QStringLiteral("isEdit"));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QString AgentImageCardState::fileTitle() const {
    return imageCardFileTitle(m_attachment.value(QStringLiteral("title")).toString(), prompt());
}

void AgentImageCardState::pick(int index) {
    if (index < 0 || index >= takeCount())
        return;
    m_chosenIndex = index;
    Q_EMIT changed();
}

void AgentImageCardState::chooseAspect(const QString &aspect) {
    m_chosenAspect = aspect;
    Q_EMIT changed();
}

void AgentImageCardState::setChosenReferences(const QStringList &references) {
    m_chosenReferences = references;
    Q_EMIT changed();
}

void AgentImageCardState::runRegenerate(const QString &editorText) {
    if (!canRegenerate() || m_regenerating)
        return;
    QString text = editorText.trimmed();
    if (text.isEmpty())
        text = prompt();
    if (text.isEmpty()) {
        m_error = QStringLiteral("Write a prompt first.");
        Q_EMIT changed();
        return;
    }
    m_regenerating = true;
    m_error.clear();
    Q_EMIT changed();
    spawn(makeTake(text, aspectChoice(), webReferences(references()).mid(0, kReferenceLimit)));
}

QCoro::Task<void> AgentImageCardState::makeTake(QString prompt, QString aspect, QStringList references) {
    const std::shared_ptr<bool> alive = m_alive;
    if (!ImageTakeService::aspectRatios().contains(aspect)) {
        // The table entry nearest to the shown picture's real size.
        const QString shown = resolveMediaUrl(shownUrl()).value_or(QString());
        QString measured;
        if (!shown.isEmpty()) {
            auto reading = ImageTakeService::aspectOfUrl(shown);
            measured = co_await std::move(reading);
            if (!*alive)
                co_return;
        }
        aspect = measured;
    }
    if (aspect.isEmpty())
        aspect = QStringLiteral("1:1");
    QPointer<SearchAgentController> chat = m_chat;
    std::optional<QVariantMap> made;
    QString failure;
    if (!chat) {
        failure = QString::fromLatin1(ImageTakeService::kPictureFallback);
    } else {
        try {
            auto making = chat->addImageTake(aspect, context(), m_attachment.value(QStringLiteral("url")).toString(),
                                             prompt, references);
            made = co_await std::move(making);
        } catch (const std::exception &e) {
            failure = ImageTakeService::messageFor(e, QString::fromLatin1(ImageTakeService::kPictureFallback));
        } catch (...) {
            failure = QString::fromLatin1(ImageTakeService::kPictureFallback);
        }
    }
    if (!*alive)
        co_return;
    if (made) {
        m_localCtx = *made;
        m_chosenIndex.reset();
        m_chosenAspect.reset();
    } else {
        m_error = failure;
    }
    m_regenerating = false;
    Q_EMIT changed();
}

} // namespace qm
