#include "features/loops/view/card/loop_card_detail.h"

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/card_presentation.h"
#include "features/loops/view/runsheet/agent_run_sheet.h"
#include "models/publishing/action_required_item.h"
#include "services/editor/editor_launcher.h"
#include "services/notification/notification_service.h"
#include "services/publishing/reviews/action_required_service.h"
#include "services/theme/app_theme_service.h"
#include "widgets/toast/qm_toast.h"

#include <QPointer>

namespace qm {

namespace {

bool g_opening = false;

// Clears the process-wide guard however the opening ends.
struct OpeningGuard {
    OpeningGuard() { g_opening = true; }
    ~OpeningGuard() { g_opening = false; }
    OpeningGuard(const OpeningGuard &) = delete;
    OpeningGuard &operator=(const OpeningGuard &) = delete;
};

// The stored event, else the first of the backend's pending events with that id; a
// failed read of the pending events counts as not found.
QCoro::Task<std::optional<ActionRequiredItem>> storedOrPending(QString eventId) {
    auto reading = ActionRequiredService::getEvent(eventId);
    const std::optional<ActionRequiredItem> stored = co_await std::move(reading);
    if (stored)
        co_return stored;
    try {
        auto listing = ActionRequiredService::getPendingEvents();
        const QList<ActionRequiredItem> pending = co_await std::move(listing);
        for (const ActionRequiredItem &item : pending)
            if (item.eventId == eventId)
                co_return item;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

CardOpenResult unavailable(const char *words) { return {CardOpening::unavailable, QString::fromUtf8(words)}; }

QString trimmedOf(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

} // namespace

bool LoopCardDetail::opening() { return g_opening; }

std::function<QCoro::Task<void>(QString conversationId, QString title)> &LoopCardDetail::openChat() {
    static std::function<QCoro::Task<void>(QString, QString)> opener = NotificationService::openAgentConversation;
    return opener;
}

std::function<QCoro::Task<std::optional<ActionRequiredItem>>(QString eventId)> &LoopCardDetail::pendingLookup() {
    static std::function<QCoro::Task<std::optional<ActionRequiredItem>>(QString)> lookup = storedOrPending;
    return lookup;
}

std::function<QCoro::Task<void>(ActionRequiredItem)> &LoopCardDetail::approvalSheet() {
    static std::function<QCoro::Task<void>(ActionRequiredItem)> sheet;
    return sheet;
}

std::function<QCoro::Task<IdeaStartResult>(ActionRequiredItem)> &LoopCardDetail::ideaStarter() {
    static std::function<QCoro::Task<IdeaStartResult>(ActionRequiredItem)> starter =
        ActionRequiredService::generateFromIdea;
    return starter;
}

std::function<QCoro::Task<bool>(QString, QString)> &LoopCardDetail::editorOpener() {
    static std::function<QCoro::Task<bool>(QString, QString)> opener = [](QString url, QString avatarId) {
        return EditorLauncher::open(std::move(url), std::move(avatarId));
    };
    return opener;
}

std::function<void(QString, int)> &LoopCardDetail::startTeller() {
    static std::function<void(QString, int)> teller = [](QString words, int durationMs) {
        QmToast::instance().showBottomSnackbar(words, QString(), AppThemeService::instance().cardColor(), durationMs);
    };
    return teller;
}

QCoro::Task<QString> LoopCardDetail::startGeneration(ActionRequiredItem item) {
    IdeaStartResult result;
    bool answered = false;
    if (auto starter = ideaStarter()) {
        try {
            auto starting = starter(item);
            result = co_await std::move(starting);
            answered = true;
        } catch (const std::exception &) {
            answered = false;
        }
    }
    QString words;
    int durationMs = kStartToldMs;
    if (!answered || !result.started) {
        words = QString::fromUtf8(kStartFailed);
        durationMs = kStartFailedMs;
    } else if (result.isStoryboard()) {
        const QString url = trimmedOf(result.editorUrl);
        bool opened = false;
        auto opener = editorOpener();
        if (!url.isEmpty() && opener) {
            auto launching = opener(url, item.avatarId);
            opened = co_await std::move(launching);
        }
        words = QString::fromUtf8(opened ? kStoryboardOpen : kStoryboardReady);
    } else {
        words = QString::fromUtf8(kMakingIt);
    }
    if (auto tell = startTeller())
        tell(words, durationMs);
    co_return words;
}

namespace {

// The pending item of an event: the controller's approvals, then the lookup.
QCoro::Task<std::optional<ActionRequiredItem>> findItem(QPointer<LoopsController> controller, QString eventId) {
    std::optional<ActionRequiredItem> item;
    if (controller)
        item = controller->eventFor(eventId);
    if (item)
        co_return item;
    auto lookup = LoopCardDetail::pendingLookup();
    if (!lookup)
        co_return std::nullopt;
    try {
        auto reading = lookup(eventId);
        item = co_await std::move(reading);
    } catch (const std::exception &) {
        item.reset();
    }
    co_return item;
}

} // namespace

// The item's approval sheet, or the words that say it is not available.
QCoro::Task<CardOpenResult> LoopCardDetail::openSheetFor(ActionRequiredItem item) {
    auto sheet = LoopCardDetail::approvalSheet();
    if (!sheet)
        co_return unavailable(LoopCardDetail::kApprovalSheetUnavailable);
    auto showing = sheet(std::move(item));
    co_await std::move(showing);
    co_return CardOpenResult{CardOpening::opened, {}};
}

QCoro::Task<CardOpenResult> LoopCardDetail::openEvent(LoopsController *controllerPointer, QString eventId) {
    eventId = eventId.trimmed();
    if (eventId.isEmpty())
        co_return CardOpenResult{};
    if (g_opening)
        co_return CardOpenResult{CardOpening::opened, {}};
    OpeningGuard guard;
    auto reading = findItem(QPointer<LoopsController>(controllerPointer), eventId);
    const std::optional<ActionRequiredItem> item = co_await std::move(reading);
    if (!item)
        co_return CardOpenResult{};
    auto opening = openSheetFor(*item);
    co_return co_await std::move(opening);
}

QCoro::Task<CardOpenResult> LoopCardDetail::open(LoopsController *controllerPointer, Loop card) {
    if (g_opening)
        co_return CardOpenResult{CardOpening::opened, {}};
    OpeningGuard guard;
    QPointer<LoopsController> controller(controllerPointer);

    const bool live = (!card.isDone() && !card.filed) || card.runNeedsDecision() || card.runActive();
    const QString eventId = card.approvalEventId();
    if (!eventId.isEmpty() && live) {
        auto reading = findItem(controller, eventId);
        const std::optional<ActionRequiredItem> item = co_await std::move(reading);
        if (!item)
            co_return CardOpenResult{};
        const QString stage = trimmedOf(item->config.stage);
        const QString itemConversation = trimmedOf(item->config.conversationId);
        if (stage == QLatin1String("storyboarding")) {
            const QString editorUrl = trimmedOf(item->config.editorUrl);
            bool opened = false;
            if (!editorUrl.isEmpty()) {
                auto launching = EditorLauncher::open(editorUrl, card.avatarId);
                opened = co_await std::move(launching);
            }
            if (opened)
                co_return CardOpenResult{CardOpening::opened, {}};
            if (!itemConversation.isEmpty()) {
                auto chat = openChat();
                auto chatting = chat(itemConversation, CardPresentation::title(card));
                co_await std::move(chatting);
                co_return CardOpenResult{CardOpening::opened, {}};
            }
        }
        if (stage == QLatin1String("generating") || (card.runActive() && stage != QLatin1String("review"))) {
            const QString conversation = itemConversation.isEmpty() ? card.runConversationId() : itemConversation;
            if (!conversation.isEmpty()) {
                auto chat = openChat();
                auto chatting = chat(conversation, CardPresentation::title(card));
                co_await std::move(chatting);
                co_return CardOpenResult{CardOpening::opened, {}};
            }
        }
        auto opening = openSheetFor(*item);
        co_return co_await std::move(opening);
    }
    if (card.run && !card.isVirtual() && controller) {
        // The sheet stays open over the page; the opening is done once it shows.
        if (AgentRunSheets::instance().request(controller.data(), card.id) < 0)
            co_return unavailable(kRunSheetUnavailable);
        co_return CardOpenResult{CardOpening::opened, {}};
    }
    co_return CardOpenResult{};
}

} // namespace qm
