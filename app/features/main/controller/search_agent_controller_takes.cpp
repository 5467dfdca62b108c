// The agent chat controller: new takes of finished media cards and their marks. A
// picture card gets another version through the image take service; a song card asks
// the website for a new take and waits for it to land in the card's stored message;
// a song's published takes are marked in its context. A media card's context is
// changed in the live turn, in the open conversation's messages and in the one stored
// block that holds it (the whole conversation is saved only when that write fails).
// A failed generation's prompt, once the person has reviewed it, is sent again.

#include "features/main/controller/search_agent_controller.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/ai/image_take_service.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace qm {

namespace {

bool messageHoldsMedia(const AgentChatMessage &m, const QString &url) {
    for (const QVariant &e : m.streamingEvents.value_or(QVariantList())) {
        const QVariantMap map = e.toMap();
        if (map.value(QStringLiteral("type")).toString() == QLatin1String("media_generated") &&
            map.value(QStringLiteral("url")).toString() == url)
            return true;
    }
    for (const ChatMediaAttachment &a : m.mediaAttachments.value_or(QList<ChatMediaAttachment>())) {
        if (a.url == url)
            return true;
    }
    return false;
}

qsizetype takesIn(const QVariantMap &context) {
    const QVariant takes = context.value(QStringLiteral("takes"));
    return takes.typeId() == QMetaType::QVariantList || takes.typeId() == QMetaType::QStringList ? takes.toList().size()
                                                                                                 : 0;
}

// The context of the card's block in a stored message when it holds more takes than known.
std::optional<QVariantMap> newerTakeContext(const QVariantMap &messageDoc, const QString &url, qsizetype known) {
    for (const QVariant &b : messageDoc.value(QStringLiteral("blocks")).toList()) {
        if (!isMap(b))
            continue;
        const QVariantMap block = b.toMap();
        if (block.value(QStringLiteral("type")).toString() != QLatin1String("media") ||
            block.value(QStringLiteral("url")).toString() != url)
            continue;
        const QVariant context = block.value(QStringLiteral("context"));
        if (!isMap(context))
            return std::nullopt;
        if (takesIn(context.toMap()) > known)
            return context.toMap();
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

QStringList SearchAgentController::musicTakesAdded() const {
    QStringList urls = m_musicTakesAdded.values();
    urls.sort();
    return urls;
}

// ---- a card's context --------------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::applyMediaContext(QString url, QVariantMap context, bool writeStore) {
    const std::shared_ptr<bool> alive = m_alive;
    QList<AnswerEventPtr> events = m_liveEvents;
    bool liveChanged = false;
    for (AnswerEventPtr &e : events) {
        const auto *media = eventAs<MediaGeneratedEvent>(e);
        if (media && media->url == url) {
            e = std::make_shared<const MediaGeneratedEvent>(media->withContext(context));
            liveChanged = true;
        }
    }
    if (liveChanged)
        setLiveEvents(events);
    if (!m_conversation)
        co_return;

    AgentChatConversation c = *m_conversation;
    QStringList changedIds;
    for (AgentChatMessage &m : c.messages) {
        if (!messageHoldsMedia(m, url))
            continue;
        if (m.streamingEvents) {
            QVariantList stored = *m.streamingEvents;
            for (QVariant &e : stored) {
                QVariantMap map = e.toMap();
                if (map.value(QStringLiteral("type")).toString() == QLatin1String("media_generated") &&
                    map.value(QStringLiteral("url")).toString() == url) {
                    map.insert(QStringLiteral("context"), context);
                    // The stored form keeps the card in a "media" map too, whose context
                    // readers take first.
                    if (isMap(map.value(QStringLiteral("media")))) {
                        QVariantMap media = map.value(QStringLiteral("media")).toMap();
                        media.insert(QStringLiteral("context"), context);
                        map.insert(QStringLiteral("media"), media);
                    }
                    e = map;
                }
            }
            m.streamingEvents = stored;
        }
        if (m.mediaAttachments) {
            for (ChatMediaAttachment &a : *m.mediaAttachments) {
                if (a.url == url)
                    a = a.copyWith(a.description, false, context);
            }
        }
        changedIds.append(m.id);
    }
    if (changedIds.isEmpty())
        co_return;
    c.updatedAt = Clock::instance().now();
    setConversation(c);
    updateUIFromConversation();
    Q_EMIT changed();
    if (!writeStore || ConversationBlocksAdapter::isEditorThread(c.id))
        co_return;

    // The card's own stored block takes the context; the whole conversation is saved
    // once more only when one of those writes did not land.
    bool allWritten = true;
    const auto uid = userId();
    for (const QString &id : changedIds) {
        if (!uid) {
            allWritten = false;
            break;
        }
        try {
            auto writing = ConversationBlocksAdapter::updateStoredMediaContext(c.id, context, url, id, *uid);
            allWritten = co_await std::move(writing) && allWritten;
        } catch (...) {
            allWritten = false;
        }
        if (!*alive)
            co_return;
    }
    if (allWritten)
        co_return;
    try {
        auto saving = AgentChatStorageService::saveConversation(c);
        co_await std::move(saving);
    } catch (const std::exception &e) {
        qWarning("[agent-chat] saving a card's new context failed: %s", e.what());
    }
}

QCoro::Task<void> SearchAgentController::setMusicPublished(std::optional<QVariantMap> context, QString url,
                                                           QStringList publishedIds) {
    QVariantMap marked = context.value_or(QVariantMap());
    marked.insert(QStringLiteral("publishedIds"), publishedIds);
    marked.insert(QStringLiteral("publishedIdsAt"), Clock::instance().now().toUTC().toString(Qt::ISODateWithMs));
    auto applying = applyMediaContext(url, marked);
    co_await std::move(applying);
}

// ---- a new take of a picture --------------------------------------------------------------------

QCoro::Task<QVariantMap> SearchAgentController::addImageTake(QString aspectRatio, std::optional<QVariantMap> context,
                                                             QString url, QString prompt, QStringList references) {
    const bool edit = context && coerceBool(context->value(QStringLiteral("isEdit"))) && !references.isEmpty();
    std::optional<QString> model;
    if (context && context->contains(QStringLiteral("model")) && !context->value(QStringLiteral("model")).isNull())
        model = stringText(context->value(QStringLiteral("model")));
    auto making = ImageTakeService::generate(aspectRatio, edit, prompt, references, model);
    const ImageTake take = co_await std::move(making);
    const QVariantMap next =
        ImageTakeService::contextWithNewTake(context, url, take.url, aspectRatio, take.modelId, prompt, references);
    auto applying = applyMediaContext(url, next);
    co_await std::move(applying);
    co_return next;
}

// ---- a new take of a song -------------------------------------------------------------------------

QCoro::Task<QVariantMap> SearchAgentController::addMusicTake(std::optional<QVariantMap> context, QString url,
                                                             QString lyrics, QString style, QString title) {
    const std::shared_ptr<bool> alive = m_alive;
    m_musicTakesAdded.insert(url);
    Q_EMIT mediaChanged();
    std::exception_ptr failure;
    QVariantMap result;
    try {
        auto adding = requestMusicTake(context, url, lyrics, style, title);
        result = co_await std::move(adding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive) {
        m_musicTakesAdded.remove(url);
        Q_EMIT mediaChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<QVariantMap> SearchAgentController::requestMusicTake(std::optional<QVariantMap> context, QString url,
                                                                 QString lyrics, QString style, QString title) {
    const std::shared_ptr<bool> alive = m_alive;
    const QStringList songs = songGenerationIds(context);
    if (songs.isEmpty())
        throw ImageTakeException(QStringLiteral("This track cannot be regenerated here."));
    const auto uid = userId();
    std::optional<AgentChatMessage> holder;
    if (m_conversation) {
        for (const AgentChatMessage &m : m_conversation->messages) {
            if (messageHoldsMedia(m, url)) {
                holder = m;
                break;
            }
        }
    }
    if (!uid || !m_conversation || !holder || !ConversationBlocksAdapter::indexOfMessageId(holder->id))
        throw ImageTakeException(QStringLiteral("Open this chat again, then try once more."));
    const QString stored = storedId();
    const QString messageId = holder->id;
    const qsizetype known = std::max<qsizetype>(1, takesIn(context.value_or(QVariantMap())));

    QVariantMap body{{QStringLiteral("executionId"), songs.last()}, {QStringLiteral("conversationId"), stored}};
    if (!title.isEmpty())
        body.insert(QStringLiteral("title"), title);
    if (!style.isEmpty())
        body.insert(QStringLiteral("style"), style);
    if (!lyrics.isEmpty())
        body.insert(QStringLiteral("lyrics"), lyrics);
    int status = 0;
    QByteArray answer;
    {
        auto asking = platform::Platform::instance().auth().idToken();
        const QString token = co_await std::move(asking);
        QNetworkRequest request(QUrl(EnvConfig::websiteBaseUrl() + QString::fromLatin1(kMusicTakePath)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        net::ReplyWait wait(net::manager().post(request, json::encode(body)));
        const net::WaitEnd end = co_await wait.wait(kMusicTakeRequestMs);
        if (end == net::WaitEnd::TimedOut)
            throw ImageTakeException(
                QStringLiteral("This is taking longer than usual. Give it a minute before trying again."));
        if (end == net::WaitEnd::Finished && wait.reply() && net::answeredWithStatus(*wait.reply())) {
            status = wait.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer = wait.reply()->readAll();
        }
    }
    if (!*alive)
        co_return QVariantMap();
    if (status != 200)
        throw ImageTakeException(
            ImageTakeService::reasonFor(status, answer, QStringLiteral("The track could not be started. Try again.")));

    // The server stores the new take in the card's message; the first snapshot with more
    // takes than the card knows gives the new context.
    auto landed = std::make_shared<Completer<std::optional<QVariantMap>>>();
    auto &store = ConversationBlocksAdapter::site()->store();
    platform::ListenerRegistration listening =
        store.listen(platform::DocumentStore::doc(
                         QStringLiteral("users/%1/conversations/%2/messages/%3").arg(*uid, stored, messageId)),
                     [landed, url, known](const platform::DocumentSnapshot &snapshot) {
                         if (!snapshot.exists)
                             return;
                         if (auto fresh = newerTakeContext(snapshot.data, url, known))
                             landed->complete(fresh);
                     });
    const Clock::TimerId timer =
        Clock::instance().schedule(kMusicTakeWaitMs, [landed] { landed->complete(std::nullopt); });
    auto waiting = landed->future();
    const std::optional<QVariantMap> fresh = co_await std::move(waiting);
    Clock::instance().cancel(timer);
    listening.remove();
    if (!fresh)
        throw ImageTakeException(
            QStringLiteral("The new take is taking longer than usual — it will appear here when it is ready."));
    if (!*alive)
        co_return *fresh;
    auto applying = applyMediaContext(url, *fresh, false);
    co_await std::move(applying);
    co_return *fresh;
}

// ---- the screen's entries ----------------------------------------------------------------------------

namespace {

QString takeFailureText(std::exception_ptr failure, const QString &fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const ImageTakeException &e) {
        return e.message();
    } catch (...) {
        return fallback;
    }
}

} // namespace

QCoro::Task<void> SearchAgentController::runCardAction(QString url, QCoro::Task<QVariantMap> action, QString fallback) {
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await std::move(action);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && *alive)
        Q_EMIT mediaTakeFailed(url, takeFailureText(failure, fallback));
}

void SearchAgentController::newImageTake(const QString &url, const QVariantMap &context, const QString &prompt,
                                         const QString &aspectRatio, const QStringList &references) {
    spawn(runCardAction(url,
                        addImageTake(aspectRatio.isEmpty() ? QStringLiteral("1:1") : aspectRatio, context, url, prompt,
                                     references.mid(0, 6)),
                        QStringLiteral("The picture could not be made. Try again.")));
}

void SearchAgentController::newMusicTake(const QString &url, const QVariantMap &context, const QString &lyrics,
                                         const QString &style, const QString &title) {
    spawn(runCardAction(url, addMusicTake(context, url, lyrics, style, title),
                        QStringLiteral("Couldn't make a new take. Try again.")));
}

void SearchAgentController::publishMusic(const QString &url, const QVariantMap &context,
                                         const QStringList &publishedIds) {
    spawn(setMusicPublished(context, url, publishedIds));
}

// ---- sending a media prompt again ------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::resendMediaPrompt(QString prompt) {
    const QString text = prompt.trimmed();
    if (text.isEmpty() || m_resendGuard.running || m_isStreaming || m_isLoading)
        co_return;
    const QList<ChatMediaAttachment> attachments =
        attachmentsForResend(m_conversation, lastUserMessageIndex(m_conversation));
    auto sending = resend(text, attachments);
    co_await std::move(sending);
}

} // namespace qm
