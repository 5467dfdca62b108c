#include "features/main/view/search_agent/cards/talk_about.h"

#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/turn/card_threads.h"
#include "services/notification/notification_service.h"

#include <QPointer>
#include <QQmlEngine>

namespace qm {

namespace {

QCoro::Task<std::optional<QString>> openThreadByDefault(QString id, QString kind) {
    auto opening = CardThreads::open(id, kind);
    co_return co_await std::move(opening);
}

QCoro::Task<void> closeNothing() { co_return; }

bool selectInChat(QString conversationId) {
    const std::shared_ptr<SearchAgentController> chat = Services::instance().tryFind<SearchAgentController>();
    if (!chat)
        return false;
    chat->markOpening(ConversationBlocksAdapter::conversationIdFor(conversationId));
    return true;
}

QCoro::Task<void> openInChat(QString conversationId) {
    auto opening = NotificationService::openAgentConversation(conversationId);
    co_await std::move(opening);
}

void focusChatComposer() {
    if (const std::shared_ptr<SearchAgentController> chat = Services::instance().tryFind<SearchAgentController>())
        chat->focusComposer();
}

TalkAbout::Hooks defaultHooks() {
    return {openThreadByDefault, closeNothing, selectInChat, openInChat, focusChatComposer};
}

} // namespace

TalkAbout::TalkAbout(QObject *parent) : QObject(parent), m_hooks(defaultHooks()) {}

TalkAbout::~TalkAbout() = default;

TalkAbout &TalkAbout::instance() {
    return StaticService<TalkAbout>::instance([] { return deletedLater(new TalkAbout(nullptr)); });
}

TalkAbout *TalkAbout::create(QQmlEngine *, QJSEngine *) {
    TalkAbout *talk = &instance();
    QQmlEngine::setObjectOwnership(talk, QQmlEngine::CppOwnership);
    return talk;
}

TalkTarget TalkAbout::talkTargetFor(const ActionRequiredItem &item) {
    const QString eventId = item.eventId.trimmed();
    if (!eventId.isEmpty())
        return {QStringLiteral("approval"), eventId};
    return {QStringLiteral("post_draft"), item.reviewId.trimmed()};
}

void TalkAbout::setHooks(Hooks hooks) {
    const Hooks defaults = defaultHooks();
    m_hooks.openThread = hooks.openThread ? std::move(hooks.openThread) : defaults.openThread;
    m_hooks.closeSheet = hooks.closeSheet ? std::move(hooks.closeSheet) : defaults.closeSheet;
    m_hooks.selectConversation =
        hooks.selectConversation ? std::move(hooks.selectConversation) : defaults.selectConversation;
    m_hooks.openConversation = hooks.openConversation ? std::move(hooks.openConversation) : defaults.openConversation;
    m_hooks.focusComposer = hooks.focusComposer ? std::move(hooks.focusComposer) : defaults.focusComposer;
}

void TalkAbout::resetHooks() { m_hooks = defaultHooks(); }

void TalkAbout::setOpening(bool opening) {
    if (opening == m_opening)
        return;
    m_opening = opening;
    Q_EMIT changed();
}

void TalkAbout::showFailure(TalkTarget card) {
    if (!m_failureTimer) {
        m_failureTimer = new Timer(this);
        connect(m_failureTimer, &Timer::timeout, this, [this] {
            m_failure.clear();
            m_failedCard = {};
            Q_EMIT changed();
        });
    }
    m_failure = QString::fromUtf8(kFailureText);
    m_failedCard = std::move(card);
    m_failureTimer->start(kFailureShownMs);
    Q_EMIT changed();
}

QCoro::Task<void> TalkAbout::talkAboutCard(QString id, QString kind, bool closeSheet, bool inSheet) {
    if (m_opening)
        co_return;
    setOpening(true);
    QPointer<TalkAbout> self(this);
    const Hooks hooks = m_hooks;
    std::exception_ptr failure;
    try {
        auto opening = hooks.openThread(id, kind);
        const std::optional<QString> conversation = co_await std::move(opening);
        if (!self)
            co_return;
        if (!conversation || conversation->trimmed().isEmpty()) {
            showFailure({kind, id});
            setOpening(false);
            co_return;
        }
        const QString conversationId = conversation->trimmed();
        if (closeSheet || inSheet) {
            Q_EMIT closeSheetRequested();
            auto closing = hooks.closeSheet();
            co_await std::move(closing);
        }
        hooks.selectConversation(conversationId);
        auto showing = hooks.openConversation(conversationId);
        co_await std::move(showing);
        if (self) {
            // The chat may take a while to appear; the composer is asked again then.
            Timer::singleShot(kComposerFocusMs, self, [hooks, conversationId] {
                if (hooks.selectConversation(conversationId))
                    hooks.focusComposer();
            });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        setOpening(false);
    if (failure)
        std::rethrow_exception(failure);
}

void TalkAbout::talk(const QString &id, const QString &kind, bool closeSheet, bool inSheet) {
    spawn(talkAboutCard(id, kind, closeSheet, inSheet));
}

void TalkAbout::talkAboutItem(const QString &eventId, const QString &reviewId, bool closeSheet, bool inSheet) {
    ActionRequiredItem item;
    item.eventId = eventId;
    item.reviewId = reviewId;
    const TalkTarget target = talkTargetFor(item);
    talk(target.id, target.kind, closeSheet, inSheet);
}

} // namespace qm
