// Saving a conversation into its slots, live progress, take-back and the stored
// media context.

#include "services/agent/conversations/conversation_blocks_adapter.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/agent/conversations/conversation_blocks_adapter_detail.h"
#include "services/agent/conversations/message_pieces.h"
#include "services/agent/conversations/turn_recovery.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/profiles/agent_registry.h"

#include <algorithm>
#include <exception>

namespace qm {

using namespace conversation_store;
using platform::DocumentReference;
using platform::DocumentSnapshot;
using platform::DocumentStore;
using platform::DocumentStoreError;
using platform::SetOptions;
using platform::Transaction;

namespace {

const QString kClientId = QString::fromUtf8("clientId");

bool isPlaceholderTitle(const QString &title) {
    const QString lower = title.trimmed().toLower();
    return lower == QLatin1String("untitled") || lower == QLatin1String("chat") || lower == QLatin1String("new chat") ||
           lower == QLatin1String("new conversation");
}

QString activeAgentId() {
    const auto &active = AgentRegistry::instance().activeProfile();
    return active && !active->id.isEmpty() ? active->id : QString::fromUtf8("primary");
}

bool storedElsewhereIn(const ConversationSlotMemory &memory, const QString &id, const QString &messageId) {
    if (messageId.isEmpty() || ConversationBlocksAdapter::indexOfMessageId(messageId))
        return false;
    if (ConversationBlocksAdapter::isUlid(messageId))
        return true;
    return memory.storedElsewhere.value(id).contains(messageId);
}

// The slot the memory knows for a message: its slot id, else the remembered slot.
std::optional<int> memorySlot(const ConversationSlotMemory &memory, const QString &id, const QString &messageId) {
    if (auto n = ConversationBlocksAdapter::indexOfMessageId(messageId))
        return n;
    const auto known = memory.messageSlots.value(id);
    if (known.contains(messageId))
        return known.value(messageId);
    return std::nullopt;
}

// A read that asks the source of truth first and falls back to whatever the store
// answers (the embedded store has one source, so the second read is a plain retry).
QCoro::Task<DocumentSnapshot> readFresh(DocumentStore &store, DocumentReference ref) {
    try {
        co_return co_await store.get(ref);
    } catch (const std::exception &) {
    }
    co_return co_await store.get(ref);
}

QCoro::Task<platform::QuerySnapshot> queryFresh(DocumentStore &store, platform::Query query) {
    try {
        co_return co_await store.query(query);
    } catch (const std::exception &) {
    }
    co_return co_await store.query(query);
}

// Fields of the conversation document for one save.
struct SaveFacts {
    QString id;
    bool exists = false;
    QString storedTitle;
    bool storedTitleStays = false;
    QString newTitle;
    QString surface;
    bool storedSurfaceEmpty = true;
    bool hasPostDrafts = false;
    QDateTime updatedAt;
    QDateTime createdAt;
    bool hasOrigin = false;
    bool storedAgentEmpty = true;
    QString source;
    QString chatKind;
    bool resumeNamesSurface = false;
    bool resumeExists = false;
};

QVariantMap rowFor(const SaveFacts &f, int total, int highest, const AgentChatMessage *newest) {
    QVariantMap row;
    row.insert(QString::fromUtf8("id"), f.id);
    row.insert(QString::fromUtf8("title"), f.storedTitleStays ? f.storedTitle : f.newTitle);
    if (f.storedSurfaceEmpty)
        row.insert(QString::fromUtf8("surface"), f.surface);
    if (!f.exists)
        row.insert(QString::fromUtf8("visible"), true);
    row.insert(QString::fromUtf8("messageCount"), qint64(total));
    if (f.hasPostDrafts)
        row.insert(QString::fromUtf8("hasPostDrafts"), true);
    if (newest && total == highest + 1) {
        row.insert(QString::fromUtf8("lastMessagePreview"), newest->content.left(300));
        row.insert(QString::fromUtf8("lastMessageRole"),
                   newest->isUser() ? QString::fromUtf8("user") : QString::fromUtf8("assistant"));
        row.insert(QString::fromUtf8("lastMessageId"), ConversationBlocksAdapter::msgId(highest));
    }
    row.insert(QString::fromUtf8("updatedAt"), f.updatedAt);
    if (!f.exists)
        row.insert(QString::fromUtf8("createdAt"), f.createdAt.toUTC());
    if (!f.hasOrigin)
        row.insert(QString::fromUtf8("origin"), QString::fromUtf8("app"));
    if (f.storedAgentEmpty)
        row.insert(QString::fromUtf8("agentId"), activeAgentId());
    row.insert(QString::fromUtf8("source"), f.source);
    row.insert(QString::fromUtf8("chatKind"), f.chatKind);
    if (!f.resumeNamesSurface) {
        QVariantMap resume{{QString::fromUtf8("surface"), f.surface}};
        if (!f.resumeExists)
            resume.insert(QString::fromUtf8("projectId"), QString());
        row.insert(QString::fromUtf8("resume"), resume);
    }
    return row;
}

QVariantMap slotDocument(int slot, const QVariantMap &row) {
    QVariantMap data = row;
    data.insert(QString::fromUtf8("id"), ConversationBlocksAdapter::msgId(slot));
    return data;
}

// Whether a stored slot now holds another writer's message.
bool heldByAnother(const DocumentSnapshot &stored, const QString &clientId) {
    if (!stored.exists)
        return false;
    const QString storedClient = textAt(stored.data, "clientId");
    return !storedClient.isEmpty() && storedClient != clientId;
}

QString clientIdOf(const SlotWrite &w) {
    const QString cid = textAt(w.row, "clientId");
    return cid.isEmpty() ? w.message.id : cid;
}

std::optional<QList<int>> storedRunOf(const QString &content, const QMap<int, QVariantMap> &window,
                                      const QList<int> &keys, const QSet<int> &taken, int firstNew) {
    const QStringView c = QStringView(content).trimmed();
    if (c.isEmpty())
        return std::nullopt;
    for (int k : keys) {
        if (k < firstNew || taken.contains(k))
            continue;
        QList<int> run;
        QStringList texts;
        for (int s = k;
             window.contains(s) && !taken.contains(s) && textAt(window.value(s), "role") == QLatin1String("user");
             ++s) {
            run.append(s);
            texts.append(textAt(window.value(s), "text").trimmed());
            const QString joined = texts.join(QLatin1Char('\n'));
            if (joined == c)
                return run;
            if (c.size() >= 400 && joined.startsWith(c))
                return run;
            if (!c.startsWith(joined))
                break;
        }
    }
    return std::nullopt;
}

} // namespace

// ---- planning ---------------------------------------------------------------------------

QList<int> ConversationBlocksAdapter::planSlots(const QList<std::optional<int>> &known, int start) {
    int highest = -1;
    for (const auto &k : known) {
        if (k)
            highest = std::max(highest, *k);
    }
    int next = std::max(start, highest + 1);
    QList<int> planned;
    for (const auto &k : known)
        planned.append(k ? *k : next++);
    return planned;
}

SlotPlacement ConversationBlocksAdapter::placeNewWrites(int storedCount, int firstNew,
                                                        const QMap<int, QVariantMap> &window, int windowEnd,
                                                        const QList<SlotWrite> &writes) {
    int cursor = std::max(firstNew, storedCount);
    QSet<int> taken;
    SlotPlacement out;
    for (const SlotWrite &w : writes) {
        if (w.isNew)
            continue;
        out.writes.append(w);
        taken.insert(w.slot);
        if (w.slot >= cursor)
            cursor = w.slot + 1;
    }
    const QList<int> keys = window.keys();
    for (const SlotWrite &original : writes) {
        if (!original.isNew)
            continue;
        SlotWrite w = original;
        const QString cid = clientIdOf(w);

        // Same client: this message (or its reply) was stored by an earlier run.
        std::optional<int> same;
        for (int k : keys) {
            if (!taken.contains(k) && k >= firstNew && textAt(window.value(k), "clientId") == cid) {
                same = k;
                break;
            }
        }
        if (same) {
            taken.insert(*same);
            if (w.message.isUser()) {
                w.slot = *same;
                out.writes.append(w);
            } else {
                out.elsewhere.append(w.message.id);
            }
            continue;
        }

        // A steering message that another writer stored one typed message per slot.
        if (w.message.isUser() && w.message.meta(QString::fromUtf8("steer")) == QVariant(true)) {
            QStringList ids;
            for (const QVariant &v : listOf(w.message.meta(QString::fromUtf8("steerClientIds")))) {
                const QString s = textOrNumber(v);
                if (!s.isEmpty())
                    ids.append(s);
            }
            bool stored = false;
            if (!ids.isEmpty()) {
                QList<int> hits;
                for (int k : keys) {
                    if (!taken.contains(k) && k >= firstNew && ids.contains(textAt(window.value(k), "clientId")))
                        hits.append(k);
                }
                if (!hits.isEmpty()) {
                    for (int k : hits)
                        taken.insert(k);
                    stored = true;
                }
            } else if (auto run = storedRunOf(w.message.content, window, keys, taken, firstNew)) {
                for (int k : *run)
                    taken.insert(k);
                stored = true;
            }
            if (stored) {
                out.elsewhere.append(w.message.id);
                continue;
            }
        }

        int k = cursor;
        while (window.contains(k) || taken.contains(k))
            ++k;
        if (k >= windowEnd)
            throw NoFreeSlotError();
        w.slot = k;
        taken.insert(k);
        cursor = k + 1;
        out.writes.append(w);
    }
    return out;
}

QHash<QString, int> ConversationBlocksAdapter::alignByClientId(
    const std::function<bool(const AgentChatMessage &)> &hasSlot, const QList<AgentChatMessage> &messages,
    const QHash<QString, int> &matchedUserSlots, const QHash<int, QString> &roles) {
    QHash<QString, int> out;
    for (int i = 0; i < messages.size(); ++i) {
        const AgentChatMessage &m = messages.at(i);
        if (!m.isUser() || hasSlot(m) || !matchedUserSlots.contains(m.id))
            continue;
        const int s = matchedUserSlots.value(m.id);
        out.insert(m.id, s);
        int next = s + 1;
        for (int j = i + 1; j < messages.size(); ++j) {
            const AgentChatMessage &f = messages.at(j);
            if (f.isUser() || hasSlot(f) || roles.value(next) != QLatin1String("assistant"))
                break;
            out.insert(f.id, next++);
        }
    }
    return out;
}

QVariantMap ConversationBlocksAdapter::mergeCardContext(const QVariantMap &stored, const QVariantMap &fresh) {
    const auto takes = [](const QVariantMap &m) { return listOf(m.value(QString::fromUtf8("takes"))).size(); };
    QVariantMap out = takes(stored) > takes(fresh) ? stored : fresh;
    QStringList published;
    for (const QVariantMap *m : {&stored, &fresh}) {
        for (const QVariant &v : listOf(m->value(QString::fromUtf8("publishedIds")))) {
            if (v.typeId() == QMetaType::QString && !published.contains(v.toString()))
                published.append(v.toString());
        }
    }
    out.remove(QString::fromUtf8("publishedIds"));
    if (!published.isEmpty())
        out.insert(QString::fromUtf8("publishedIds"), QVariant(published).toList());
    return out;
}

QString ConversationBlocksAdapter::openingTitle(const QList<AgentChatMessage> &messages) {
    for (const AgentChatMessage &m : messages) {
        if (!m.isUser())
            continue;
        const QString title =
            AgentChatConversation::titleFor(m.content, m.mediaAttachments.value_or(QList<ChatMediaAttachment>()));
        if (!title.isEmpty())
            return title;
    }
    return {};
}

// ---- the save ---------------------------------------------------------------------------

namespace {

// Finds local user messages that an earlier run stored (by client id), and the
// replies stored after them.
QCoro::Task<QHash<QString, int>> matchStoredByClientId(DocumentStore &store, QString id, QString uid,
                                                       QList<AgentChatMessage> messages,
                                                       std::function<bool(const AgentChatMessage &)> hasSlot,
                                                       qint64 base) {
    QHash<QString, int> matched;
    QHash<int, QString> roles;
    const auto collection = ConversationBlocksAdapter::messagesOf(id, uid);
    try {
        for (int i = 0; i < messages.size(); ++i) {
            const AgentChatMessage &m = messages.at(i);
            if (!m.isUser() || hasSlot(m) || m.id.isEmpty())
                continue;
            const platform::Query byClient = collection.where(kClientId, platform::FilterOp::Equal, m.id).limit(1);
            const auto found = co_await queryFresh(store, byClient);
            if (found.empty())
                continue;
            const auto s = ConversationBlocksAdapter::indexOfMessageId(found.documents.first().id);
            if (!s)
                continue;
            matched.insert(m.id, *s);
            int next = *s + 1;
            for (int j = i + 1; j < messages.size() && next < base; ++j, ++next) {
                const AgentChatMessage &f = messages.at(j);
                if (f.isUser() || hasSlot(f))
                    break;
                const auto slotDoc = co_await readFresh(store, collection.doc(ConversationBlocksAdapter::msgId(next)));
                const QString role = textAt(slotDoc.data, "role");
                if (role.isEmpty())
                    break;
                roles.insert(next, role);
            }
        }
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("conversations"),
                   QString::fromUtf8("client id search ended: %1").arg(QString::fromUtf8(e.what())));
    }
    if (matched.isEmpty())
        co_return QHash<QString, int>();
    co_return ConversationBlocksAdapter::alignByClientId(hasSlot, messages, matched, roles);
}

QCoro::Task<QSet<QString>> repliesStoredByOthers(DocumentStore &store, QString id, QString uid,
                                                 QList<AgentChatMessage> messages,
                                                 std::function<bool(const AgentChatMessage &)> isPlaced) {
    QSet<QString> out;
    const auto collection = ConversationBlocksAdapter::messagesOf(id, uid);
    try {
        for (const AgentChatMessage &m : messages) {
            const QString reply = textOrNumber(m.meta(QString::fromUtf8("replyClientId")));
            if (m.isUser() || reply.isEmpty() || isPlaced(m))
                continue;
            const platform::Query byClient = collection.where(kClientId, platform::FilterOp::Equal, reply).limit(1);
            const auto found = co_await queryFresh(store, byClient);
            if (!found.empty())
                out.insert(m.id);
        }
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("conversations"),
                   QString::fromUtf8("reply search ended: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return out;
}

// ---- the steps of one save ------------------------------------------------------------------

using Adapter = ConversationBlocksAdapter;

// One save of a conversation: what its steps read, plan and write.
struct SaveRun {
    ConversationSlotMemory &memory;
    DocumentStore &store;
    QString id;
    QString uid;
    DocumentReference doc;
    platform::CollectionReference collection;
    // The messages this save may write.
    QList<AgentChatMessage> pending;
    // The conversation document as read, whether it exists and its message count.
    QVariantMap stored;
    bool exists = false;
    int base = 0;
    SaveFacts facts;
    // The slot a rewind rewrites from, and the first slot this save may fill.
    std::optional<int> rewind;
    int start = 0;
    // Local user messages an earlier run stored (by client id), and replies another
    // writer stored.
    QHash<QString, int> matched;
    QSet<QString> repliesElsewhere;
    // The messages to place, the slots known for them, and the slot documents to write.
    QList<AgentChatMessage> work;
    QList<std::optional<int>> known;
    QList<SlotWrite> writes;
    // Messages this save gave a slot; forgotten again when the save fails.
    QStringList newly;
};

QList<AgentChatMessage> notStoredElsewhere(const ConversationSlotMemory &memory, const QString &id,
                                           const QList<AgentChatMessage> &messages) {
    QList<AgentChatMessage> out;
    for (const AgentChatMessage &m : messages) {
        if (!storedElsewhereIn(memory, id, m.id))
            out.append(m);
    }
    return out;
}

// The stored document and its message count: its "messageCount", else the number of
// its slot documents.
QCoro::Task<void> readStoredConversation(SaveRun &run) {
    const DocumentSnapshot stored = co_await readFresh(run.store, run.doc);
    run.stored = stored.data;
    run.exists = stored.exists;
    const auto storedCount =
        stored.exists ? truncatedNumber(run.stored.value(QString::fromUtf8("messageCount"))) : std::nullopt;
    qint64 counted = 0;
    if (stored.exists && !storedCount) {
        try {
            counted = co_await run.store.count(run.collection);
        } catch (const std::exception &) {
            counted = 0;
        }
    }
    run.base = stored.exists ? int(Adapter::storedBase(storedCount, counted)) : 0;
}

// What the stored document already says, and what this save was told.
SaveFacts factsOf(const SaveRun &run, const std::optional<QString> &chatKind, const QDateTime &createdAt,
                  const std::optional<QString> &source) {
    SaveFacts facts;
    facts.id = run.id;
    facts.exists = run.exists;
    const QString storedSurface = textAt(run.stored, "surface");
    const QVariant resumeValue = run.stored.value(QString::fromUtf8("resume"));
    facts.resumeExists = isMap(resumeValue);
    const QString resumeSurface = textAt(mapOf(resumeValue), "surface");
    facts.resumeNamesSurface = !resumeSurface.isEmpty();
    facts.storedSurfaceEmpty = storedSurface.isEmpty();
    facts.surface = !storedSurface.isEmpty()   ? storedSurface
                    : !resumeSurface.isEmpty() ? resumeSurface
                                               : QString::fromUtf8("chat");
    facts.hasOrigin = !textAt(run.stored, "origin").isEmpty();
    facts.storedAgentEmpty = textAt(run.stored, "agentId").isEmpty();
    facts.source = source.value_or(QString());
    facts.chatKind = chatKind.value_or(QString());
    facts.createdAt = createdAt;
    return facts;
}

void leaveOutTakenBack(SaveRun &run) {
    const QSet<QString> takenBack = run.memory.takenBack.value(run.id);
    run.pending.erase(std::remove_if(run.pending.begin(), run.pending.end(),
                                     [&](const AgentChatMessage &m) { return takenBack.contains(m.id); }),
                      run.pending.end());
}

// The rewind mark applies when it lies below the stored count and a pending message
// has no slot yet or one at or above the mark.
std::optional<int> rewindPoint(const SaveRun &run) {
    if (!run.memory.rewindTo.contains(run.id))
        return std::nullopt;
    const int r = run.memory.rewindTo.value(run.id);
    if (r >= run.base)
        return std::nullopt;
    const bool applies = std::any_of(run.pending.begin(), run.pending.end(), [&](const AgentChatMessage &m) {
        const auto s = memorySlot(run.memory, run.id, m.id);
        return !s || *s >= r;
    });
    return applies ? std::optional<int>(r) : std::nullopt;
}

// Messages an earlier run or another writer already stored.
QCoro::Task<void> findStoredCopies(SaveRun &run) {
    ConversationSlotMemory &memory = run.memory;
    const QString id = run.id;
    const std::function<bool(const AgentChatMessage &)> hasSlot = [&memory, id](const AgentChatMessage &m) {
        return memorySlot(memory, id, m.id).has_value();
    };
    run.matched = co_await matchStoredByClientId(run.store, id, run.uid, run.pending, hasSlot, run.base);
    const QHash<QString, int> &matched = run.matched;
    const std::function<bool(const AgentChatMessage &)> isPlaced = [&memory, id, &matched](const AgentChatMessage &m) {
        return memorySlot(memory, id, m.id).has_value() || matched.contains(m.id);
    };
    run.repliesElsewhere = co_await repliesStoredByOthers(run.store, id, run.uid, run.pending, isPlaced);
}

// The messages to place with the slots known for them (from memory or from a stored
// copy; none at or above a rewind), and the slot each one gets.
QList<int> planWork(SaveRun &run) {
    for (const AgentChatMessage &m : run.pending) {
        if (!run.repliesElsewhere.contains(m.id))
            run.work.append(m);
    }
    for (const AgentChatMessage &m : run.work) {
        std::optional<int> k = memorySlot(run.memory, run.id, m.id);
        if (!k && run.matched.contains(m.id))
            k = run.matched.value(m.id);
        if (k && run.rewind && *k >= *run.rewind)
            k.reset();
        run.known.append(k);
    }
    return Adapter::planSlots(run.known, run.start);
}

QList<QVariantMap> storedBlocksOf(const QVariantMap &slotData) {
    QList<QVariantMap> out;
    for (const QVariant &b : listOf(slotData.value(QString::fromUtf8("blocks")))) {
        if (isMap(b))
            out.append(b.toMap());
    }
    return out;
}

// The blocks with the card context of each media block merged over the context its
// stored copy holds.
QVariantList withStoredCardContext(const QVariantList &blocks, const QList<QVariantMap> &storedBlocks) {
    QVariantList merged;
    for (const QVariant &b : blocks) {
        QVariantMap block = b.toMap();
        if (typeOf(block) == QLatin1String("media") && isMap(block.value(QString::fromUtf8("context")))) {
            for (const QVariantMap &s : storedBlocks) {
                if (typeOf(s) == QLatin1String("media") && textAt(s, "url") == textAt(block, "url") &&
                    isMap(s.value(QString::fromUtf8("context")))) {
                    block.insert(QString::fromUtf8("context"),
                                 Adapter::mergeCardContext(s.value(QString::fromUtf8("context")).toMap(),
                                                           block.value(QString::fromUtf8("context")).toMap()));
                    break;
                }
            }
        }
        merged.append(block);
    }
    return merged;
}

// Whether the stored slot's copy stays as it is: it is another writer's reply, the
// reply has no text, or the stored text already holds it.
bool storedCopyStays(const QVariantMap &slotData, const AgentChatMessage &m, bool remembered, bool matched,
                     qsizetype storedBlockCount, qsizetype blockCount) {
    // Views of the two texts without their outer spaces: a long answer is not copied to
    // be compared.
    const QString stored = textAt(slotData, "text");
    const QStringView storedText = QStringView(stored).trimmed();
    if (storedText.isEmpty())
        return false;
    const QStringView content = QStringView(m.content).trimmed();
    const QString storedClient = textAt(slotData, "clientId");
    const bool otherReply = !remembered && (storedClient.endsWith(QLatin1String(":reply")) ||
                                            slotData.value(QString::fromUtf8("stopped")) == QVariant(true));
    return otherReply || content.isEmpty() || (matched && storedText.startsWith(content)) ||
           (content == storedText && storedBlockCount >= blockCount);
}

// Media blocks of the stored copy that the new blocks lack are kept.
void keepStoredMedia(QVariantList &blocks, const QList<QVariantMap> &storedBlocks) {
    QSet<QString> urls;
    for (const QVariant &b : blocks) {
        if (typeOf(b.toMap()) == QLatin1String("media"))
            urls.insert(textAt(b.toMap(), "url"));
    }
    for (const QVariantMap &s : storedBlocks) {
        if (typeOf(s) == QLatin1String("media") && !textAt(s, "url").isEmpty() && !urls.contains(textAt(s, "url")))
            blocks.append(s);
    }
}

// A reply that already has a slot is written over its stored copy: the blocks merged
// with that copy, or none when the copy stays. The blocks as they are when the slot
// cannot be read.
QCoro::Task<std::optional<QVariantList>> blocksOverStoredCopy(SaveRun &run, AgentChatMessage m, int slot,
                                                              bool remembered, QVariantList blocks) {
    DocumentSnapshot slotDoc;
    bool readOk = true;
    try {
        slotDoc = co_await run.store.get(run.collection.doc(Adapter::msgId(slot)));
    } catch (const std::exception &) {
        readOk = false;
    }
    if (!readOk)
        co_return std::optional<QVariantList>(blocks);
    const QList<QVariantMap> storedBlocks = storedBlocksOf(slotDoc.data);
    QVariantList merged = withStoredCardContext(blocks, storedBlocks);
    if (storedCopyStays(slotDoc.data, m, remembered, run.matched.contains(m.id), storedBlocks.size(), merged.size()))
        co_return std::nullopt;
    // A copy kept in pieces holds the start of the words itself: it stays when the whole
    // words it was made of are these (their digest, worked out on a worker).
    if (message_pieces::isCut(slotDoc.data) &&
        slotDoc.data.value(QString::fromUtf8("textSize")).toLongLong() == m.content.size()) {
        auto digesting = [words = m.content] { return message_pieces::digest(words); };
        const QString digest = co_await runOnWorker(std::move(digesting));
        if (digest == textAt(slotDoc.data, "textDigest") &&
            slotDoc.data.value(QString::fromUtf8("blockCount")).toLongLong() >= merged.size())
            co_return std::nullopt;
    }
    keepStoredMedia(merged, storedBlocks);
    co_return std::optional<QVariantList>(merged);
}

// The fields of a message's slot document (without its "id").
QVariantMap slotRow(const AgentChatMessage &m, const QVariantList &blocks, const QString &surface) {
    QVariantMap row;
    row.insert(QString::fromUtf8("role"), m.isUser() ? QString::fromUtf8("user") : QString::fromUtf8("assistant"));
    row.insert(QString::fromUtf8("text"), m.content);
    row.insert(QString::fromUtf8("blocks"), blocks);
    row.insert(QString::fromUtf8("surface"), surface);
    row.insert(QString::fromUtf8("runId"), QString());
    const QString replyClient = textOrNumber(m.meta(QString::fromUtf8("replyClientId")));
    row.insert(kClientId, !m.isUser() && !replyClient.isEmpty() ? replyClient : m.id);
    if (m.isUser()) {
        // The sending process goes with the question, in the same write.
        const QString sender = textOrNumber(m.meta(QString::fromLatin1(turn_recovery::kSenderField))).trimmed();
        if (!sender.isEmpty())
            row.insert(QString::fromLatin1(turn_recovery::kSenderField), sender);
    }
    if (!m.isUser()) {
        const QString replyTo = textOrNumber(m.meta(QString::fromUtf8("replyToClientId")));
        if (!replyTo.isEmpty())
            row.insert(QString::fromUtf8("replyToClientId"), replyTo);
        if (TurnStopped::endsWithMarker(m.content))
            row.insert(QString::fromUtf8("stopped"), true);
    }
    row.insert(QString::fromUtf8("senderKind"), m.isUser() ? QString::fromUtf8("user") : QString::fromUtf8("agent"));
    if (!m.isUser())
        row.insert(QString::fromUtf8("senderId"), activeAgentId());
    row.insert(QString::fromUtf8("createdAt"), (m.timestamp.isValid() ? m.timestamp : Clock::instance().now()).toUTC());
    return row;
}

// The slot documents to write. A message with a known slot below the last one is
// written again only when this process placed it there; a new message's slot is
// remembered at once.
QCoro::Task<void> planWrites(SaveRun &run, QList<int> planned) {
    for (int i = 0; i < run.work.size(); ++i) {
        const AgentChatMessage &m = run.work.at(i);
        const int p = planned.at(i);
        const bool remembered = !Adapter::indexOfMessageId(m.id) &&
                                run.memory.messageSlots.value(run.id).contains(m.id) &&
                                run.memory.messageSlots.value(run.id).value(m.id) == p;
        if (run.known.at(i) && !remembered && p < run.start - 1)
            continue;
        QVariantList blocks;
        if (m.content.size() > message_pieces::kHeadChars) {
            // A long message's blocks are made on a worker: they join and search its words.
            auto making = [events = m.streamingEvents, content = m.content, media = m.mediaAttachments] {
                return Adapter::eventsToBlocks(events, content, media);
            };
            blocks = co_await runOnWorker(std::move(making));
        } else {
            blocks = Adapter::eventsToBlocks(m.streamingEvents, m.content, m.mediaAttachments);
        }
        if (run.known.at(i) && !m.isUser()) {
            const std::optional<QVariantList> over = co_await blocksOverStoredCopy(run, m, p, remembered, blocks);
            if (!over)
                continue;
            blocks = *over;
        }
        if (blocks.isEmpty())
            continue;

        const bool isNew = !run.known.at(i).has_value();
        run.writes.append(SlotWrite{m, p, isNew, slotRow(m, blocks, run.facts.surface)});
        for (const QVariant &b : blocks) {
            if (typeOf(b.toMap()) == QLatin1String("post_draft"))
                run.facts.hasPostDrafts = true;
        }
        if (isNew) {
            run.memory.messageSlots[run.id].insert(m.id, p);
            run.newly.append(m.id);
        }
    }
}

// A given title wins unless it is a placeholder; else the opening words of the work.
// A stored title that is not a placeholder stays.
void settleTitle(SaveRun &run, const QString &title) {
    SaveFacts &facts = run.facts;
    facts.storedTitle = textAt(run.stored, "title").trimmed();
    facts.storedTitleStays = !facts.storedTitle.isEmpty() && !isPlaceholderTitle(facts.storedTitle);
    const QString given = title.trimmed();
    if (!given.isEmpty() && !isPlaceholderTitle(given)) {
        facts.newTitle = given;
    } else {
        const QString opening = Adapter::openingTitle(run.work);
        facts.newTitle = !opening.isEmpty() ? opening : given.isEmpty() ? QString::fromUtf8("Untitled") : given;
    }
    facts.updatedAt = Clock::instance().now();
}

template <class Ids>
void noteStoredElsewhere(SaveRun &run, const Ids &ids) {
    for (const QString &mid : ids) {
        run.memory.storedElsewhere[run.id].insert(mid);
        run.memory.copiesOfStored[run.id].insert(mid);
    }
}

// The stored forms of the writes' long rows (cut into pieces), made on a worker: the
// cut encodes megabytes. Rows of short messages are not looked at here.
QCoro::Task<QHash<QString, message_pieces::Cut>> longRowsCut(QList<SlotWrite> writes) {
    QList<QPair<QString, QVariantMap>> rows;
    for (const SlotWrite &w : writes) {
        if (w.message.content.size() > message_pieces::kHeadChars)
            rows.append({w.message.id, w.row});
    }
    if (rows.isEmpty())
        co_return QHash<QString, message_pieces::Cut>();
    auto cutting = [rows] {
        QHash<QString, message_pieces::Cut> out;
        for (const auto &[id, row] : rows)
            out.insert(id, message_pieces::cut(row));
        return out;
    };
    co_return co_await runOnWorker(std::move(cutting));
}

// A slot's document and its pieces, from a cut made before when there is one.
message_pieces::Cut slotWrite(const QHash<QString, message_pieces::Cut> &cuts, const SlotWrite &w) {
    const auto made = cuts.constFind(w.message.id);
    message_pieces::Cut out = made != cuts.constEnd() ? *made : message_pieces::cut(w.row);
    out.document = slotDocument(w.slot, out.document);
    return out;
}

// The pieces the stored documents of these slots name now, by slot (slots kept whole
// are left out).
QCoro::Task<QHash<int, QStringList>> storedPieces(DocumentStore &store, platform::CollectionReference collection,
                                                  QList<int> slotNumbers) {
    QHash<int, QStringList> out;
    for (const int s : slotNumbers) {
        if (out.contains(s))
            continue;
        const DocumentSnapshot slot = co_await readFresh(store, collection.doc(Adapter::msgId(s)));
        const QStringList ids = message_pieces::pieceIds(slot.data);
        if (!ids.isEmpty())
            out.insert(s, ids);
    }
    co_return out;
}

// The pieces of the long messages, written before the slot documents that name them.
QCoro::Task<void> writeLongPieces(DocumentStore &store, platform::CollectionReference collection,
                                  QList<SlotWrite> writes, QHash<QString, message_pieces::Cut> cuts) {
    for (const SlotWrite &w : writes) {
        const auto made = cuts.constFind(w.message.id);
        if (made != cuts.constEnd() && !made->pieces.isEmpty())
            co_await message_pieces::writePieces(store, collection.doc(Adapter::msgId(w.slot)), made->pieces);
    }
}

// Once the slot documents are written: the pieces no slot names any more (an older
// copy's, a rewound slot's) are deleted. What is not deleted now is only space taken
// (no slot names it), so a failure is logged, not the save's.
QCoro::Task<void> removeStalePieces(DocumentStore &store, platform::CollectionReference collection,
                                    QHash<int, QStringList> before, QHash<int, QStringList> now) {
    try {
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QStringList kept = now.value(it.key());
            QStringList stale;
            for (const QString &pieceId : it.value()) {
                if (!kept.contains(pieceId))
                    stale.append(pieceId);
            }
            if (!stale.isEmpty())
                co_await message_pieces::removePieces(store, collection.doc(Adapter::msgId(it.key())), stale);
        }
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("conversations"),
                   QString::fromUtf8("pieces no slot names are left: %1").arg(QString::fromUtf8(e.what())));
    }
}

// The pieces the written slots name, by slot.
QHash<int, QStringList> writtenPieces(const QList<SlotWrite> &writes, const QHash<QString, message_pieces::Cut> &cuts) {
    QHash<int, QStringList> out;
    for (const SlotWrite &w : writes) {
        const auto made = cuts.constFind(w.message.id);
        if (made == cuts.constEnd())
            continue;
        QStringList ids;
        for (const auto &piece : made->pieces)
            ids.append(piece.first);
        out.insert(w.slot, ids);
    }
    return out;
}

// The writes in one transaction that reads the slots around the stored count first:
// a slot another writer took since is left alone, and new messages go to free slots.
// False when the transaction did not go through.
QCoro::Task<bool> writeInTransaction(SaveRun &run) {
    int highestKnown = -1;
    for (const auto &k : run.known) {
        if (k)
            highestKnown = std::max(highestKnown, *k);
    }
    const int firstNew = highestKnown + 1;
    const int newCount =
        int(std::count_if(run.writes.begin(), run.writes.end(), [](const SlotWrite &w) { return w.isNew; }));
    const DocumentReference doc = run.doc;
    const platform::CollectionReference collection = run.collection;
    const int start = run.start;
    const QList<SlotWrite> writes = run.writes;
    const SaveFacts facts = run.facts;
    const QHash<QString, message_pieces::Cut> cuts = co_await longRowsCut(writes);
    // The pieces go before the transaction, under the slot they belong to: a new long
    // message, whose slot the transaction chooses, goes in the batch instead.
    QList<int> knownSlots;
    for (const SlotWrite &w : writes) {
        const auto made = cuts.constFind(w.message.id);
        if (w.isNew && made != cuts.constEnd() && !made->pieces.isEmpty())
            co_return false;
        if (!w.isNew)
            knownSlots.append(w.slot);
    }
    const QHash<int, QStringList> before = co_await storedPieces(run.store, collection, knownSlots);
    co_await writeLongPieces(run.store, collection, writes, cuts);
    auto placement = std::make_shared<SlotPlacement>();
    const platform::TransactionFunction slotTransaction = [=](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot current = co_await tx.get(doc);
        const int last = int(truncatedNumber(current.data.value(QString::fromUtf8("messageCount"))).value_or(start));
        const int windowEnd = std::max(last, firstNew) + newCount + 2;
        const int windowStart = last - firstNew > 30 ? last - 30 : firstNew;
        QMap<int, QVariantMap> window;
        for (int s = windowStart; s < windowEnd; ++s) {
            const DocumentSnapshot slot = co_await tx.get(collection.doc(Adapter::msgId(s)));
            if (slot.exists)
                window.insert(s, slot.data);
        }
        QList<SlotWrite> kept;
        for (const SlotWrite &w : writes) {
            if (w.isNew)
                continue;
            if (!Adapter::indexOfMessageId(w.message.id)) {
                DocumentSnapshot slot;
                if (window.contains(w.slot)) {
                    slot.exists = true;
                    slot.data = window.value(w.slot);
                } else {
                    slot = co_await tx.get(collection.doc(Adapter::msgId(w.slot)));
                }
                if (heldByAnother(slot, textAt(w.row, "clientId")))
                    continue;
            }
            kept.append(w);
        }
        for (const SlotWrite &w : writes) {
            if (w.isNew)
                kept.append(w);
        }
        *placement = Adapter::placeNewWrites(last, firstNew, window, windowEnd, kept);
        int highest = -1;
        const AgentChatMessage *newest = nullptr;
        for (const SlotWrite &w : placement->writes) {
            const DocumentReference slotRef = collection.doc(Adapter::msgId(w.slot));
            // The slot document last: it makes the pieces written before its words.
            tx.set(slotRef, slotWrite(cuts, w).document);
            if (w.slot > highest) {
                highest = w.slot;
                newest = &w.message;
            }
        }
        const int total = highest < last ? last : highest + 1;
        tx.set(doc, rowFor(facts, total, highest, newest), SetOptions::mergeAll());
    };
    platform::TransactionOptions options;
    options.timeoutMs = 8000;
    bool written = false;
    try {
        co_await run.store.runTransaction(slotTransaction, options);
        written = true;
    } catch (const std::exception &e) {
        log::debug(
            QString::fromUtf8("conversations"),
            QString::fromUtf8("slot transaction failed, writing one batch: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!written)
        co_return false;
    // Only the slots this transaction wrote: a slot another writer holds keeps its pieces.
    QHash<int, QStringList> replaced;
    for (const SlotWrite &w : placement->writes) {
        if (before.contains(w.slot))
            replaced.insert(w.slot, before.value(w.slot));
    }
    co_await removeStalePieces(run.store, collection, replaced, writtenPieces(placement->writes, cuts));
    for (const SlotWrite &w : placement->writes) {
        if (w.isNew)
            run.memory.messageSlots[run.id].insert(w.message.id, w.slot);
    }
    for (const QString &mid : placement->elsewhere)
        run.memory.messageSlots[run.id].remove(mid);
    noteStoredElsewhere(run, placement->elsewhere);
    co_return true;
}

// Without the transaction's guard, looks again at every slot before writing it: a
// slot that another writer's message took since is left alone, and a new message
// moves on to the next free slot.
QCoro::Task<void> recheckSlots(SaveRun &run) {
    QList<SlotWrite> checked;
    QSet<int> ours;
    for (const SlotWrite &w : run.writes)
        ours.insert(w.slot);
    int cursor = run.start;
    for (const SlotWrite &w : run.writes)
        cursor = std::max(cursor, w.slot + 1);
    for (SlotWrite w : run.writes) {
        if (!w.isNew && Adapter::indexOfMessageId(w.message.id)) {
            checked.append(w);
            continue;
        }
        const QString cid = textAt(w.row, "clientId");
        const DocumentSnapshot slot = co_await readFresh(run.store, run.collection.doc(Adapter::msgId(w.slot)));
        if (!heldByAnother(slot, cid)) {
            checked.append(w);
            continue;
        }
        if (!w.isNew)
            continue;
        ours.remove(w.slot);
        int k = cursor;
        for (;; ++k) {
            if (ours.contains(k))
                continue;
            const DocumentSnapshot candidate = co_await readFresh(run.store, run.collection.doc(Adapter::msgId(k)));
            if (!heldByAnother(candidate, cid))
                break;
        }
        w.slot = k;
        ours.insert(k);
        cursor = k + 1;
        run.memory.messageSlots[run.id].insert(w.message.id, k);
        checked.append(w);
    }
    run.writes = checked;
}

// The writes in one batch: after a rewind (which also removes the slots above the new
// count), or when the transaction did not go through.
QCoro::Task<void> writeInOneBatch(SaveRun &run) {
    int floor = run.start;
    if (!run.rewind) {
        co_await recheckSlots(run);
        // Never lower a count that another writer raised meanwhile.
        const DocumentSnapshot now = co_await readFresh(run.store, run.doc);
        floor =
            std::max(run.start, int(truncatedNumber(now.data.value(QString::fromUtf8("messageCount"))).value_or(0)));
    }
    const QHash<QString, message_pieces::Cut> cuts = co_await longRowsCut(run.writes);
    int highest = -1;
    const AgentChatMessage *newest = nullptr;
    QList<int> touched;
    for (const SlotWrite &w : run.writes) {
        touched.append(w.slot);
        if (w.slot > highest) {
            highest = w.slot;
            newest = &w.message;
        }
    }
    const int total = highest < floor ? floor : highest + 1;
    if (run.rewind) {
        for (int s = total; s < run.base; ++s)
            touched.append(s);
    }
    // A long message's pieces first, in commits of their own; the slot documents that
    // name them last, in one commit with the conversation's row.
    const QHash<int, QStringList> before = co_await storedPieces(run.store, run.collection, touched);
    co_await writeLongPieces(run.store, run.collection, run.writes, cuts);
    auto batch = run.store.batch();
    for (const SlotWrite &w : run.writes)
        batch.set(run.collection.doc(Adapter::msgId(w.slot)), slotWrite(cuts, w).document);
    if (run.rewind) {
        for (int s = total; s < run.base; ++s)
            batch.remove(run.collection.doc(Adapter::msgId(s)));
    }
    batch.set(run.doc, rowFor(run.facts, total, highest, newest), SetOptions::mergeAll());
    co_await batch.commit();
    co_await removeStalePieces(run.store, run.collection, before, writtenPieces(run.writes, cuts));
}

} // namespace

QCoro::Task<bool> ConversationBlocksAdapter::saveConversation(QString conversationId, std::optional<QString> chatKind,
                                                              QDateTime createdAt, QList<AgentChatMessage> messages,
                                                              std::optional<QString> source, QString title,
                                                              QString userId) {
    // The site is taken before the first wait: the whole save works on it.
    const std::shared_ptr<ConversationSite> here = site();
    ConversationSlotMemory &memory = here->memory;
    DocumentStore &store = here->store();

    const QString id = conversationIdFor(conversationId);
    if (isEditorThread(id))
        co_return false;
    if (messages.isEmpty())
        co_return true;

    SaveRun run{memory, store, id, userId, conversationRef(id, userId), messagesOf(id, userId)};
    run.pending = notStoredElsewhere(memory, id, messages);
    if (run.pending.isEmpty())
        co_return true;
    memory.messageSlots[id];

    std::exception_ptr failure;
    try {
        co_await readStoredConversation(run);
        run.facts = factsOf(run, chatKind, createdAt, source);
        leaveOutTakenBack(run);
        run.rewind = rewindPoint(run);
        run.start = run.rewind ? *run.rewind : run.base;
        if (!run.rewind)
            co_await findStoredCopies(run);
        const QList<int> planned = planWork(run);
        co_await planWrites(run, planned);
        if (run.writes.isEmpty() && !run.rewind) {
            noteStoredElsewhere(run, run.repliesElsewhere);
            co_return true;
        }
        settleTitle(run, title);
        bool written = false;
        if (!run.rewind)
            written = co_await writeInTransaction(run);
        if (!written)
            co_await writeInOneBatch(run);
        noteStoredElsewhere(run, run.repliesElsewhere);
        if (run.rewind && memory.rewindTo.contains(id) && memory.rewindTo.value(id) == *run.rewind)
            memory.rewindTo.remove(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        for (const QString &mid : run.newly)
            memory.messageSlots[id].remove(mid);
        std::rethrow_exception(failure);
    }
    co_return true;
}

// ---- live progress ------------------------------------------------------------------------

QCoro::Task<void> ConversationBlocksAdapter::setStreamingProgress(QString conversationId, QVariantMap progress,
                                                                  QString userId) {
    DocumentStore &store = site()->store();
    const DocumentReference doc = conversationRef(conversationId, userId);
    QVariantMap fields{{QString::fromUtf8("streamingProgress"), progress}};
    co_await store.update(doc, fields);
}

QCoro::Task<void> ConversationBlocksAdapter::clearStreamingProgress(QString conversationId, QString userId) {
    DocumentStore &store = site()->store();
    const DocumentReference doc = conversationRef(conversationId, userId);
    QVariantMap fields{{QString::fromUtf8("streamingProgress"), platform::FieldValue::deleteField()}};
    try {
        co_await store.update(doc, fields);
    } catch (const DocumentStoreError &e) {
        if (e.code() != QLatin1String(platform::DocumentErrorCode::NotFound))
            throw;
    }
}

// ---- take-back and rewind -------------------------------------------------------------------

void ConversationBlocksAdapter::takeBack(const QString &conversationId, const QList<AgentChatMessage> &messages) {
    if (messages.isEmpty())
        return;
    ConversationSlotMemory &memory = site()->memory;
    const QString id = conversationIdFor(conversationId);
    for (const AgentChatMessage &m : messages) {
        if (const auto s = memorySlot(memory, id, m.id)) {
            memory.rewindTo.insert(id, *s);
            break;
        }
    }
    for (const AgentChatMessage &m : messages) {
        if (!indexOfMessageId(m.id))
            memory.takenBack[id].insert(m.id);
    }
}

void ConversationBlocksAdapter::rewindBefore(const QString &conversationId, const AgentChatMessage &message) {
    ConversationSlotMemory &memory = site()->memory;
    const QString id = conversationIdFor(conversationId);
    if (const auto s = memorySlot(memory, id, message.id))
        memory.rewindTo.insert(id, *s);
}

// ---- stored media context -----------------------------------------------------------------

std::optional<QVariantList> ConversationBlocksAdapter::withMediaContext(const QVariant &blocksValue, const QString &url,
                                                                        const QVariantMap &context) {
    if (!isList(blocksValue) || url.isEmpty())
        return std::nullopt;
    QVariantList blocks = blocksValue.toList();
    for (int i = 0; i < blocks.size(); ++i) {
        const QVariantMap b = mapOf(blocks.at(i));
        if (isMap(blocks.at(i)) && typeOf(b) == QLatin1String("media") && textAt(b, "url") == url) {
            QVariantMap changed = b;
            changed.insert(QString::fromUtf8("context"), context);
            blocks[i] = changed;
            return blocks;
        }
    }
    for (int i = 0; i < blocks.size(); ++i) {
        if (!isMap(blocks.at(i)))
            continue;
        const QVariantMap b = blocks.at(i).toMap();
        if (typeOf(b) != QLatin1String("tool"))
            continue;
        const QVariantMap fields =
            isMap(b.value(QString::fromUtf8("tool"))) ? b.value(QString::fromUtf8("tool")).toMap() : b;
        auto media = toolCallMediaBlock(fields);
        if (media && textAt(*media, "url") == url) {
            media->insert(QString::fromUtf8("context"), context);
            blocks.insert(i + 1, *media);
            return blocks;
        }
    }
    return std::nullopt;
}

QCoro::Task<bool> ConversationBlocksAdapter::updateStoredMediaContext(QString conversationId, QVariantMap context,
                                                                      QString url, QString messageId, QString userId) {
    const std::shared_ptr<ConversationSite> here = site();
    DocumentStore &store = here->store();
    const QString id = conversationIdFor(conversationId);
    if (isEditorThread(conversationId) || isEditorThread(id) || messageId.isEmpty())
        co_return false;
    const auto collection = messagesOf(id, userId);

    QString docId;
    if (indexOfMessageId(messageId) || storedElsewhereIn(here->memory, id, messageId)) {
        docId = messageId;
    } else if (here->memory.messageSlots.value(id).contains(messageId)) {
        docId = msgId(here->memory.messageSlots.value(id).value(messageId));
    } else {
        const platform::Query byClient = collection.where(kClientId, platform::FilterOp::Equal, messageId).limit(1);
        const auto found = co_await store.query(byClient);
        if (found.empty())
            co_return false;
        docId = found.documents.first().id;
    }

    const DocumentSnapshot target = co_await store.get(collection.doc(docId));
    if (!target.exists)
        co_return false;
    QList<DocumentReference> candidates{collection.doc(docId)};
    const QVariant createdAt = target.data.value(QString::fromUtf8("createdAt"));
    if (!isNull(createdAt) && !withMediaContext(target.data.value(QString::fromUtf8("blocks")), url, context)) {
        const platform::Query after =
            collection.where(QString::fromUtf8("createdAt"), platform::FilterOp::GreaterThan, createdAt)
                .orderBy(QString::fromUtf8("createdAt"))
                .limit(24);
        const auto later = co_await store.query(after);
        for (const DocumentSnapshot &d : later.documents) {
            QVariantMap fields = d.data;
            fields.insert(QString::fromUtf8("id"), d.id);
            if (!isToolOnlyTurn(fields))
                break;
            candidates.append(collection.doc(d.id));
        }
    }

    for (const DocumentReference &ref : candidates) {
        auto answered = std::make_shared<bool>(false);
        const platform::TransactionFunction update = [ref, url, context,
                                                      answered](Transaction &tx) -> QCoro::Task<void> {
            *answered = false;
            const DocumentSnapshot current = co_await tx.get(ref);
            const auto blocks = withMediaContext(current.data.value(QString::fromUtf8("blocks")), url, context);
            if (!blocks)
                co_return;
            tx.update(ref, QVariantMap{{QString::fromUtf8("blocks"), *blocks}});
            *answered = true;
        };
        co_await store.runTransaction(update);
        if (*answered)
            co_return true;
    }
    co_return false;
}

} // namespace qm
