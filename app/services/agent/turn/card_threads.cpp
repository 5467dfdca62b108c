#include "services/agent/turn/card_threads.h"

#include "core/account_scope.h"
#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"

#include <QStringList>

namespace qm {

namespace {

// Account -> conversation id -> its card (none: read, and it has no card).
using RefCache = QHash<QString, QHash<QString, std::optional<QVariantMap>>>;

RefCache &refs() {
    static RefCache cache;
    return cache;
}

struct Read {
    bool done = false;
    bool exists = false;
    QVariantMap data;
};

QCoro::Task<void> readInto(platform::DocumentReference ref, Completer<Read> out) {
    try {
        auto reading = platform::Platform::instance().documents().get(ref);
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        out.complete(Read{true, snapshot.exists, snapshot.data});
    } catch (const std::exception &) {
        out.complete(Read{});
    }
}

bool isCardKind(const QString &kind) {
    return kind == QLatin1String("post_draft") || kind == QLatin1String("loop") || kind == QLatin1String("approval");
}

} // namespace

QCoro::Task<std::optional<QString>> CardThreads::open(QString cardId, QString kind) {
    const QString id = cardId.trimmed();
    if (!isCardKind(kind) || id.isEmpty())
        co_return std::nullopt;
    try {
        auto posting = ApiClient::post(QString::fromLatin1(kPath),
                                       QVariantMap{{QStringLiteral("kind"), kind}, {QStringLiteral("id"), id}}, {},
                                       kOpenTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode != 200)
            co_return std::nullopt;
        const QString conversation = scalarText(response.jsonMap().value(QStringLiteral("conversation_id"))).trimmed();
        if (conversation.isEmpty())
            co_return std::nullopt;
        // The next turn reads the thread's card afresh.
        auto found = refs().find(currentAccountId());
        if (found != refs().end())
            found->remove(conversation);
        co_return conversation;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QVariantMap>> CardThreads::cardRefOf(QString conversationId) {
    const QString id = conversationId.trimmed();
    if (id.isEmpty())
        co_return std::nullopt;
    clearAtSignOut(QStringLiteral("card-threads"), [] { refs().clear(); });
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return std::nullopt;
    const auto account = refs().constFind(uid);
    if (account != refs().constEnd() && account->contains(id))
        co_return account->value(id);

    Completer<Read> read;
    spawn(readInto(ConversationBlocksAdapter::conversationRef(id, uid), read));
    const Clock::TimerId limit =
        Clock::instance().schedule(kReadTimeoutMs, [read]() mutable { read.complete(Read{}); });
    const Read answer = co_await read;
    Clock::instance().cancel(limit);
    if (!answer.done || currentAccountId() != uid)
        co_return std::nullopt; // a time-out or failure is not cached
    std::optional<QVariantMap> ref;
    const QVariant value = answer.data.value(QStringLiteral("cardRef"));
    if (isMap(value)) {
        const QVariantMap map = value.toMap();
        if (!scalarText(map.value(QStringLiteral("kind"))).isEmpty() &&
            !scalarText(map.value(QStringLiteral("id"))).isEmpty())
            ref = map;
    }
    // A document that does not exist yet is read again next time: its thread may be
    // made later.
    if (ref || answer.exists)
        refs()[uid].insert(id, ref);
    co_return ref;
}

QString CardThreads::thisCardSection(const std::optional<QVariantMap> &cardRef) {
    if (!cardRef)
        return {};
    const QString kind = scalarText(cardRef->value(QStringLiteral("kind")));
    const QString id = scalarText(cardRef->value(QStringLiteral("id")));
    const QString title = scalarText(cardRef->value(QStringLiteral("title"))).trimmed();
    const QString quotedId = QLatin1Char('"') + id + QLatin1Char('"');
    QStringList lines{QStringLiteral("## THIS CARD"),
                      QStringLiteral("The person opened this chat from an Activity card (") + kind +
                          QStringLiteral("): \u201c") + title +
                          QStringLiteral("\u201d. What they say here is about it unless they clearly mean something "
                                         "else.")};
    if (kind == QLatin1String("post_draft"))
        lines << QStringLiteral("It is a post waiting for their review: draft_id ") + quotedId +
                     QStringLiteral(", listed under POST DRAFTS IN THIS CONVERSATION with its current text. To change "
                                    "it, call the draft tool with draft_id ") +
                     quotedId +
                     QStringLiteral(
                         " and the full new text, starting from the current text. Never make a new draft for "
                         "it, never post it, and keep the platforms and time unless they ask to change them. "
                         "Then say in one line what changed; the card already shows the new text.");
    else if (kind == QLatin1String("loop"))
        lines << QStringLiteral("It is their card id ") + quotedId +
                     QStringLiteral(". Change it with the loops tool on that id; never make a second card for the same "
                                    "thing.");
    return lines.join(QLatin1Char('\n'));
}

void CardThreads::resetForTests() { refs().clear(); }

} // namespace qm
