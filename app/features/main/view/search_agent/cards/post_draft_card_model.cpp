#include "features/main/view/search_agent/cards/post_draft_card_model.h"

#include "core/account_scope.h"
#include "core/screen_requests.h"
#include "features/approvals/sheets/approval_sheet_router.h"
#include "features/approvals/sheets/social_post/social_post_rules.h"
#include "foundation/async.h"
#include "models/agent/post_draft_card.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/editor/editor_launcher.h"
#include "services/notification/notification_service.h"
#include "services/publishing/reviews/draft_edit_service.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

namespace qm {

namespace {

const QColor kDraftCardToastColour = QColor::fromRgbF(0.16f, 0.16f, 0.2f, 0.92f);

QString draftCardTextValue(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

QStringList draftCardTextList(const QVariant &value) {
    QStringList out;
    for (const QVariant &element : value.toList())
        out.append(draftCardTextValue(element));
    return out;
}

bool draftCardIsList(const QVariant &value) {
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

QCoro::Task<void> draftCardOpenSheetThroughRouter(ActionRequiredItem item) {
    auto opening = ApprovalSheetRouter::openApprovalSheet(std::move(item));
    co_await std::move(opening);
}

QCoro::Task<bool> draftCardOpenThroughLauncher(QUrl url) {
    auto opening = EditorLauncher::open(url.toString());
    const bool opened = co_await std::move(opening);
    co_return opened;
}

QCoro::Task<void> draftCardOpen(std::function<QCoro::Task<bool>(QUrl)> open, QUrl url) {
    auto opening = open(url);
    co_await std::move(opening);
}

} // namespace

PostDraftCardModel::PostDraftCardModel(QString draftId, QStringList platforms, QString caption,
                                       PostDraftCardHooks hooks, QObject *parent)
    : QObject(parent), m_draftId(std::move(draftId)), m_text(caption), m_saved(caption),
      m_platforms(std::move(platforms)), m_hooks(std::move(hooks)) {
    if (!m_hooks.openSheet)
        m_hooks.openSheet = &draftCardOpenSheetThroughRouter;
    if (!m_hooks.openActivity)
        m_hooks.openActivity = [] { NotificationService::openActivityBoard(); };
    if (!m_hooks.openExternal)
        m_hooks.openExternal = &draftCardOpenThroughLauncher;
    if (!m_hooks.toast)
        m_hooks.toast = [](const QString &message) {
            screens::showSnackbar(message, QString(), kDraftCardToastColour, PostDraftCardModel::kToastMs);
        };
    startListening();
}

PostDraftCardModel::~PostDraftCardModel() { m_gone = true; }

void PostDraftCardModel::startListening() {
    const QString uid = currentAccountId();
    if (uid.isEmpty() || m_draftId.isEmpty())
        return;
    QPointer<PostDraftCardModel> self(this);
    m_listener = std::make_unique<platform::ListenerRegistration>(platform::Platform::instance().documents().listen(
        platform::DocumentStore::doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, m_draftId)),
        [self](const platform::DocumentSnapshot &snapshot) {
            if (self && snapshot.exists && !snapshot.data.isEmpty())
                self->applyDraft(snapshot.data);
        },
        [](const platform::DocumentStoreError &) {}));
}

void PostDraftCardModel::applyDraft(const QVariantMap &draft) {
    if (m_gone)
        return;
    m_title = draftCardTextValue(draft.value(QStringLiteral("title")));
    const QVariant platforms = draft.value(QStringLiteral("platforms"));
    if (draftCardIsList(platforms) && !platforms.toList().isEmpty())
        m_platforms = draftCardTextList(platforms);
    m_state = PostDraftCard::recordState(draftCardTextValue(draft.value(QStringLiteral("status"))));
    m_outcome = outcomeLine(draft);
    m_links.clear();
    const QVariant urls = draft.value(QStringLiteral("postUrlsByPlatform"));
    if (urls.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = urls.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString address = draftCardTextValue(it.value()).trimmed();
            if (isOpenablePostLink(address))
                m_links.append({it.key(), address});
        }
    }
    m_missing.clear();
    QVariant missing = draft.value(QStringLiteral("missingPlatforms"));
    if (!draftCardIsList(missing))
        missing = draft.value(QStringLiteral("missing_platforms"));
    if (draftCardIsList(missing)) {
        for (const QString &platform : draftCardTextList(missing)) {
            if (!platform.isEmpty())
                m_missing.append(platform);
        }
    }
    const QString stored = PostDraftCard::textOf(draft);
    if (!stored.isEmpty()) {
        if (!dirty())
            m_text = stored;
        m_saved = stored;
    }
    Q_EMIT changed();
}

void PostDraftCardModel::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    m_savedOnce = false;
    Q_EMIT changed();
}

QString PostDraftCardModel::headerTitle() const {
    const QString label = PostDraftCard::platformLabel(m_missing.isEmpty() ? m_platforms : m_missing);
    return label.isEmpty() ? QStringLiteral("Post draft") : label + QStringLiteral(" post");
}

bool PostDraftCardModel::posted() const {
    return m_state == QLatin1String("posted") || m_state == QLatin1String("posting") ||
           m_state == QLatin1String("partial");
}

QString PostDraftCardModel::statusWord(const QString &state, bool saving, bool dirty, bool savedOnce) {
    if (state == QLatin1String("posted"))
        return QStringLiteral("Posted");
    if (state == QLatin1String("posting"))
        return QStringLiteral("Posting…");
    if (state == QLatin1String("partial"))
        return QStringLiteral("Partly posted");
    if (saving)
        return QStringLiteral("Saving…");
    if (dirty)
        return QStringLiteral("Edited");
    if (savedOnce)
        return QStringLiteral("Saved");
    if (state == QLatin1String("scheduled"))
        return QStringLiteral("Scheduled");
    if (state == QLatin1String("approval"))
        return QStringLiteral("Waiting for approval");
    if (state == QLatin1String("failed"))
        return QStringLiteral("Not posted");
    return QStringLiteral("Draft");
}

QString PostDraftCardModel::toneOf(const QString &state, bool dirty, const QString &word) {
    if (state == QLatin1String("failed") || state == QLatin1String("partial"))
        return QStringLiteral("error");
    if (dirty)
        return QStringLiteral("edited");
    if (word == QLatin1String("Posted") || word == QLatin1String("Scheduled") || word == QLatin1String("Saved"))
        return QStringLiteral("done");
    if (word == QLatin1String("Waiting for approval") || word == QStringLiteral("Posting…"))
        return QStringLiteral("waiting");
    return QStringLiteral("muted");
}

QString PostDraftCardModel::statusWord() const { return statusWord(m_state, m_saving, dirty(), m_savedOnce); }

QString PostDraftCardModel::tone() const { return toneOf(m_state, dirty(), statusWord()); }

bool PostDraftCardModel::outcomeIsError() const {
    return m_state == QLatin1String("failed") || m_state == QLatin1String("partial");
}

QVariantList PostDraftCardModel::postLinks() const {
    QVariantList list;
    for (const auto &[platform, url] : m_links)
        list.append(QVariantMap{{QStringLiteral("platform"), platform},
                                {QStringLiteral("label"), PostDraftCard::platformLabel({platform})},
                                {QStringLiteral("url"), url}});
    return list;
}

bool PostDraftCardModel::showCounter() const {
    return m_platforms.size() == 1 &&
           (m_platforms.first() == QLatin1String("x") || m_platforms.first() == QLatin1String("twitter"));
}

QString PostDraftCardModel::counterText() const {
    return QString::number(SocialPostRules::graphemeCount(m_text)) + QStringLiteral("/") + QString::number(kXLimit);
}

bool PostDraftCardModel::counterOver() const { return SocialPostRules::graphemeCount(m_text) > kXLimit; }

bool PostDraftCardModel::showPostOrSchedule() const {
    return !posted() && (m_state != QLatin1String("approval") || dirty());
}

bool PostDraftCardModel::showApproveInActivity() const { return !posted() && !showPostOrSchedule(); }

QString PostDraftCardModel::outcomeLine(const QVariantMap &draft) {
    const QString state = PostDraftCard::recordState(draftCardTextValue(draft.value(QStringLiteral("status"))));
    const QString needsYou = draftCardTextValue(draft.value(QStringLiteral("needs_you"))).trimmed();
    QStringList postedPlatforms;
    const QVariant urls = draft.value(QStringLiteral("postUrlsByPlatform"));
    if (urls.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = urls.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!draftCardTextValue(it.value()).isEmpty())
                postedPlatforms.append(it.key().toLower());
        }
    }
    QStringList missing;
    const QVariant platforms = draft.value(QStringLiteral("platforms"));
    if (draftCardIsList(platforms)) {
        for (const QString &platform : draftCardTextList(platforms)) {
            const QString key = platform.toLower();
            if (key != QLatin1String("quillmere") && !postedPlatforms.contains(key))
                missing.append(key);
        }
    }
    const QString label = PostDraftCard::platformLabel(missing).replace(QStringLiteral(" + "), QStringLiteral(", "));
    if (state == QLatin1String("posting"))
        return needsYou.isEmpty()
                   ? QStringLiteral("Going out from your computer's browser. Keep the Quillmere desktop app open.")
                   : needsYou;
    if (state == QLatin1String("partial"))
        return QStringLiteral("Not posted to ") + (label.isEmpty() ? QStringLiteral("every platform") : label) +
               QStringLiteral(". Try again to post only ") +
               (missing.size() < 2 ? QStringLiteral("that one") : QStringLiteral("those")) + QStringLiteral(".");
    if (state == QLatin1String("failed"))
        return QStringLiteral("It didn't go out") + (label.isEmpty() ? QString() : QStringLiteral(" on ") + label) +
               QStringLiteral(". Check you're signed in there in BrowserOS, then send it for approval again.");
    return {};
}

bool PostDraftCardModel::holdsCard(const QString &draftId, bool liveHoldsIt, const QList<QVariantList> &eventLists,
                                   const QString &slotId) {
    if (liveHoldsIt) {
        if (slotId == QLatin1String("live") || slotId == QLatin1String("streaming"))
            return true;
        const QString last = QStringLiteral("turn_%1").arg(eventLists.size() - 1);
        return slotId == last || slotId == last + QStringLiteral("_fallback");
    }
    qsizetype found = -1;
    for (qsizetype k = eventLists.size() - 1; k >= 0 && found < 0; --k) {
        for (const QVariant &event : eventLists.at(k)) {
            const QVariantMap map = event.toMap();
            if (map.value(QStringLiteral("type")).toString() != QLatin1String("post_draft"))
                continue;
            const QVariant id = map.contains(QStringLiteral("draft_id")) ? map.value(QStringLiteral("draft_id"))
                                                                         : map.value(QStringLiteral("draftId"));
            if (draftCardTextValue(id) == draftId) {
                found = k;
                break;
            }
        }
    }
    if (found < 0)
        return true;
    const QString slot = QStringLiteral("turn_%1").arg(found);
    return slotId == slot || slotId == slot + QStringLiteral("_fallback");
}

QString PostDraftCardModel::normalise(const QString &text) {
    static const QRegularExpression marks(QStringLiteral("[*_`>#~\\[\\]()\"\u201C\u201D\u2018\u2019]"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString out = text.toLower();
    out.replace(marks, QStringLiteral(" "));
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed();
}

bool PostDraftCardModel::isOpenablePostLink(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void PostDraftCardModel::save() { spawn(saveNow()); }

void PostDraftCardModel::sendForApproval() { spawn(sendForApprovalNow()); }

QCoro::Task<void> PostDraftCardModel::saveNow() {
    if (!dirty() || m_saving)
        co_return;
    QPointer<PostDraftCardModel> self(this);
    m_saving = true;
    Q_EMIT changed();
    const QString text = m_text.trimmed();
    auto saving = DraftEditService::saveDraftText(text, m_draftId, m_platforms, m_title);
    const bool ok = co_await std::move(saving);
    if (!self || self->m_gone)
        co_return;
    self->m_saving = false;
    if (ok) {
        self->m_saved = text;
        self->m_savedOnce = true;
    } else {
        self->m_hooks.toast(QStringLiteral("Couldn't save. Check your connection and try again."));
    }
    Q_EMIT self->changed();
}

QCoro::Task<void> PostDraftCardModel::sendForApprovalNow() {
    QPointer<PostDraftCardModel> self(this);
    if (dirty()) {
        auto saving = saveNow();
        co_await std::move(saving);
    }
    if (!self || self->m_gone)
        co_return;
    std::optional<ActionRequiredItem> item;
    if (self->m_hooks.pendingItemFor)
        item = self->m_hooks.pendingItemFor(self->m_draftId);
    if (item) {
        auto opening = self->m_hooks.openSheet(*item);
        co_await std::move(opening);
        co_return;
    }
    auto asking = DraftEditService::requestApproval(self->m_draftId);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || self->m_gone)
        co_return;
    self->m_hooks.toast(answer.value_or(QStringLiteral("Sent for approval. Approve it in Activity.")));
}

void PostDraftCardModel::openLink(const QString &url) {
    // Only the links the card shows, which passed the address check.
    for (const auto &link : m_links) {
        if (link.second == url) {
            spawn(draftCardOpen(m_hooks.openExternal, QUrl(url)));
            return;
        }
    }
}

void PostDraftCardModel::copyText() {
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_text);
    m_hooks.toast(QStringLiteral("Copied"));
}

void PostDraftCardModel::openActivity() { m_hooks.openActivity(); }

} // namespace qm
