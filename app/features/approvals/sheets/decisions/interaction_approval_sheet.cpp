#include "features/approvals/sheets/decisions/interaction_approval_sheet.h"

#include "core/failure_words.h"
#include "core/screen_requests.h"
#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "features/approvals/sheets/sheet_route.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/editor/editor_launcher.h"
#include "services/publishing/reviews/action_required_service.h"
#include "utils/code_points.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qm {

namespace {

const QColor kInteractionNotice = QColor::fromRgbF(0, 0, 0, 0.85f);
const QColor kInteractionCopied = QColor::fromRgbF(0.13f, 0.55f, 0.27f, 0.9f);
const QColor kInteractionErrorRed = QColor::fromRgbF(0.8f, 0.16f, 0.16f, 0.9f);

QString configText(const std::optional<QString> &value) { return value.value_or(QString()); }

} // namespace

InteractionApprovalSheetModel::InteractionApprovalSheetModel(ActionRequiredItem item, QObject *parent)
    : QObject(parent), m_item(std::move(item)) {
    m_type = InteractionSheetRules::type(InteractionSheetRules::typeOf(m_item));
    m_text = firstCodePoints(InteractionSheetRules::startingText(m_item), InteractionSheetRules::kTextLimit);
}

DialogRoute *InteractionApprovalSheetModel::open(const ActionRequiredItem &item, QQuickItem *place) {
    return SheetRoute::openFor(place,
                               QStringLiteral("features/approvals/sheets/decisions/InteractionApprovalSheet.qml"),
                               new InteractionApprovalSheetModel(item));
}

QCoro::Task<void> InteractionApprovalSheetModel::show(ActionRequiredItem item, QQuickItem *place) {
    QPointer<DialogRoute> route = open(item, place);
    co_await SheetRoute::closed(route);
}

QVariantList InteractionApprovalSheetModel::chips() const {
    QVariantList chips;
    const QString avatarId = configText(m_item.config.targetAvatarId);
    const QString postId = configText(m_item.config.postId);
    if (avatarId.isEmpty() && postId.isEmpty())
        return chips;
    if (!avatarId.isEmpty()) {
        const QString name = configText(m_item.config.targetAvatarName);
        chips.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("avatar")},
                                 {QStringLiteral("icon"), QStringLiteral("\uf007")},
                                 {QStringLiteral("brand"), false},
                                 {QStringLiteral("label"), QStringLiteral("@") + (name.isEmpty() ? avatarId : name)}});
    }
    if (!postId.isEmpty() || !configText(m_item.config.targetPostUrl).isEmpty())
        chips.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("post")},
                                 {QStringLiteral("icon"), openIcon()},
                                 {QStringLiteral("brand"), openIconBrand()},
                                 {QStringLiteral("label"), openLabel()}});
    if (!configText(m_item.config.interactionConversationId).isEmpty() &&
        InteractionSheetRules::typeOf(m_item) == QLatin1String("dm"))
        chips.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("conversation")},
                                 {QStringLiteral("icon"), QStringLiteral("\uf27a")},
                                 {QStringLiteral("brand"), false},
                                 {QStringLiteral("label"), QStringLiteral("Conversation")}});
    return chips;
}

void InteractionApprovalSheetModel::setText(const QString &text) {
    const QString kept = firstCodePoints(text, InteractionSheetRules::kTextLimit);
    if (kept == m_text) {
        if (kept != text)
            Q_EMIT changed(); // the field gives back the cut text
        return;
    }
    m_text = kept;
    Q_EMIT changed();
}

QString InteractionApprovalSheetModel::counter() const {
    return QString::number(codePointCount(m_text)) + QLatin1Char('/') +
           QString::number(InteractionSheetRules::kTextLimit);
}

QString InteractionApprovalSheetModel::approveLabel() const {
    if (external())
        return m_submitting ? QStringLiteral("Approving…") : QStringLiteral("Approve");
    return m_submitting ? QStringLiteral("Sending…") : QStringLiteral("Approve & Send");
}

void InteractionApprovalSheetModel::approve() { spawn(respond(true)); }
void InteractionApprovalSheetModel::reject() { spawn(respond(false)); }
void InteractionApprovalSheetModel::close() { DialogHost::maybeClose(m_route); }

QCoro::Task<void> InteractionApprovalSheetModel::respond(bool approve) {
    if (m_submitting)
        co_return;
    QPointer<InteractionApprovalSheetModel> self(this);
    m_submitting = true;
    Q_EMIT changed();
    const bool external = this->external();
    ActionRequiredAnswer answer;
    answer.approve = approve;
    if (!m_item.reviewId.isEmpty())
        answer.reviewId = m_item.reviewId;
    if (m_type.editable)
        answer.description = m_text.trimmed();
    const QString eventId = m_item.eventId;
    ActionRequiredResponse response;
    QString failure;
    bool failed = false;
    try {
        auto responding = ActionRequiredService::respond(eventId, answer);
        response = co_await std::move(responding);
    } catch (const std::exception &e) {
        log::devLog(QStringLiteral("approvals"), QStringLiteral("answer not sent: ") + QString::fromUtf8(e.what()));
        failure = FailureWords::reasonOf(e);
        failed = true;
    }
    if (!self || !self->shown())
        co_return;
    if (failed) {
        self->m_submitting = false;
        Q_EMIT self->changed();
        const QString verb = approve ? QStringLiteral("approve") : QStringLiteral("reject");
        screens::showSnackbar(QStringLiteral("Could not ") + verb + QStringLiteral(": ") + failure,
                              QStringLiteral("Error"), kInteractionErrorRed);
        co_return;
    }
    self->close();
    const InteractionOutcome outcome =
        InteractionSheetRules::outcome(approve, external, response.success, response.message);
    screens::showSnackbar(outcome.message, outcome.title, outcome.background);
}

void InteractionApprovalSheetModel::copyText() {
    if (!canCopy())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_text.trimmed());
    screens::showSnackbar(InteractionSheetRules::copiedWords(m_type.copyNoun), QStringLiteral("Copied"),
                          kInteractionCopied, 2000);
}

void InteractionApprovalSheetModel::openChip(const QString &id) {
    if (id == QLatin1String("post")) {
        QString shownPlatform = platform();
        if (!m_item.config.interactionPlatform)
            shownPlatform = QStringLiteral("quillmere");
        spawn(openPost(configText(m_item.config.postId), postContext(), configText(m_item.config.targetPostUrl),
                       shownPlatform));
        return;
    }
    if (id == QLatin1String("avatar")) {
        const QString avatarId = configText(m_item.config.targetAvatarId).trimmed();
        const QString name = configText(m_item.config.targetAvatarName);
        if (avatarId.isEmpty())
            return;
        const auto &openProfile = ApprovalSheetSetup::hooks().openAvatarProfile;
        if (openProfile && openProfile(avatarId, name))
            return;
        log::debug(QStringLiteral("interaction-sheet"), QStringLiteral("open avatar profile failed: ") +
                                                            (openProfile ? QStringLiteral("the profile did not open")
                                                                         : QStringLiteral("no profile screen")));
        screens::showSnackbar(name.isEmpty() ? QStringLiteral("Avatar: ") + avatarId
                                             : name + QStringLiteral(" (") + avatarId + QStringLiteral(")"),
                              QStringLiteral("Avatar"), kInteractionNotice);
        return;
    }
    if (id == QLatin1String("conversation")) {
        const QString conversationId = configText(m_item.config.interactionConversationId).trimmed();
        const QString name = configText(m_item.config.targetAvatarName);
        if (conversationId.isEmpty())
            return;
        const auto &openConversation = ApprovalSheetSetup::hooks().openConversation;
        if (openConversation && openConversation(conversationId, name))
            return;
        screens::showSnackbar(name.isEmpty() ? QStringLiteral("Conversation: ") + conversationId
                                             : QStringLiteral("Conversation with ") + name,
                              QStringLiteral("Conversation"), kInteractionNotice);
    }
}

void InteractionApprovalSheetModel::openPostButton() {
    if (m_submitting)
        return;
    spawn(
        openPost(configText(m_item.config.postId), postContext(), configText(m_item.config.targetPostUrl), platform()));
}

QCoro::Task<void> InteractionApprovalSheetModel::openPost(QString postId, QString preview, QString address,
                                                          QString platform) {
    const QString id = postId.trimmed();
    const QString link = address.trimmed();
    if (id.isEmpty() && link.isEmpty())
        co_return;
    const QString where = platform.trimmed().toLower();
    if ((where.isEmpty() || where == QLatin1String("quillmere")) && !id.isEmpty()) {
        const auto &inApp = ApprovalSheetSetup::hooks().openPostInApp;
        bool opened = false;
        if (inApp) {
            try {
                auto opening = inApp(id);
                opened = co_await std::move(opening);
            } catch (const std::exception &e) {
                log::debug(QStringLiteral("interaction-sheet"),
                           QStringLiteral("quillmere in-app nav failed: ") + QString::fromUtf8(e.what()));
            }
        }
        if (opened)
            co_return;
    }
    if (!link.isEmpty()) {
        // Only an https address is opened, and only through the launcher's website
        // check; the platform's app link is made from that address alone.
        if (const auto safe = InteractionSheetRules::safePostAddress(link)) {
            const std::optional<QString> appLink = InteractionSheetRules::deepLink(where, link);
            const auto &openAppLink = ApprovalSheetSetup::hooks().openAppLink;
            if (appLink && openAppLink && openAppLink(*appLink))
                co_return;
            auto launching = EditorLauncher::open(safe->toString());
            const bool launched = co_await std::move(launching);
            if (launched)
                co_return;
        } else {
            log::debug(QStringLiteral("interaction-sheet"), QStringLiteral("post address refused: not https"));
        }
    }
    screens::showSnackbar(InteractionSheetRules::postFallback(preview, link, id), QStringLiteral("Post"),
                          kInteractionNotice);
}

void InteractionApprovalSheetModel::talkAbout() {
    if (m_submitting || !canTalk())
        return;
    const auto &talk = ApprovalSheetSetup::hooks().talkAbout;
    if (!talk) {
        screens::showSnackbar(QStringLiteral("Couldn't open the chat. Try again."), QString(), kInteractionErrorRed,
                              4000);
        return;
    }
    QPointer<DialogRoute> route = m_route;
    spawn(talk(m_item.eventId.trimmed(), QStringLiteral("approval"), [route] { DialogHost::maybeClose(route); }));
}

} // namespace qm
