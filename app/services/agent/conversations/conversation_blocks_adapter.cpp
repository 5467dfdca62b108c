// Identifiers, value rules, and the two conversions between turn events and
// stored blocks.

#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "models/agent/search_agent_stream_readers.h"

#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "models/agent/search_agent_stream_models.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter_detail.h"
#include "services/agent/tools/tool_names.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

using namespace conversation_store;

namespace conversation_store {

QString textAt(const QVariantMap &m, const char *key) { return textOrNumber(m.value(QString::fromLatin1(key))); }

QString typeOf(const QVariantMap &m) { return textOrNumber(m.value(QStringLiteral("type"))); }

} // namespace conversation_store

namespace {

const QString kType = QStringLiteral("type");

void putText(QVariantMap &out, const char *key, const QString &value) {
    if (!value.isEmpty())
        out.insert(QString::fromLatin1(key), value);
}

void putMap(QVariantMap &out, const char *key, const QVariant &value) {
    if (isMap(value) && !value.toMap().isEmpty())
        out.insert(QString::fromLatin1(key), value.toMap());
}

// How one field of a gate is copied between its two forms.
enum class GateValue {
    Text,    // a text or number; left out when empty
    Map,     // a map; left out when empty
    MapList, // the maps of a list; left out when the list is empty
    List,    // a list as it is
};

// One field of a gate as its two forms spell it: turn events keep the backend's
// spelling (snake_case ids), stored blocks keep camelCase.
struct GateField {
    const char *eventKey;
    const char *blockKey;
    GateValue value;
    const char *otherSpelling = nullptr; // read in either form when the usual key holds no text
};

// The fields of a gate besides its status, flow and brief, which are always written.
// Both directions of the mapping read this one table.
const GateField kGateFields[] = {
    {"error", "error", GateValue::Text},
    {"aspect", "aspect", GateValue::Text},
    {"event_id", "eventId", GateValue::Text},
    {"activity_id", "activityId", GateValue::Text},
    {"question_id", "questionId", GateValue::Text},
    {"editor", "editor", GateValue::Text},
    {"selected_option", "selectedOption", GateValue::Text},
    {"research_notes", "researchNotes", GateValue::Text},
    {"kind", "kind", GateValue::Text},
    {"options", "options", GateValue::List},
    {"title", "title", GateValue::Text},
    {"review", "review", GateValue::Map},
    {"approvalId", "approvalId", GateValue::Text, "approval_id"},
    {"askedAt", "askedAt", GateValue::Text},
    {"expiresAt", "expiresAt", GateValue::Text},
    {"answeredAt", "answeredAt", GateValue::Text},
    {"video", "video", GateValue::Map},
    {"media", "media", GateValue::MapList},
    {"preview", "preview", GateValue::Map},
};

void copyGateField(QVariantMap &out, const char *to, const QVariantMap &gate, const char *from,
                   const GateField &field) {
    const QVariant value = gate.value(QString::fromLatin1(from));
    switch (field.value) {
    case GateValue::Text: {
        QString text = textAt(gate, from);
        if (text.isEmpty() && field.otherSpelling)
            text = textAt(gate, field.otherSpelling);
        putText(out, to, text);
        return;
    }
    case GateValue::Map:
        putMap(out, to, value);
        return;
    case GateValue::MapList:
        if (isList(value) && !value.toList().isEmpty()) {
            QVariantList maps;
            for (const QVariant &item : value.toList()) {
                if (isMap(item))
                    maps.append(item.toMap());
            }
            out.insert(QString::fromLatin1(to), maps);
        }
        return;
    case GateValue::List:
        if (isList(value))
            out.insert(QString::fromLatin1(to), value.toList());
        return;
    }
}

enum class GateForm { Event, Block };

// The gate in the given form: status ("cancelled" when it has none), flow and brief
// always, every field of the table that holds something.
QVariantMap gateIn(GateForm form, const QVariantMap &gate) {
    const bool toBlock = form == GateForm::Block;
    const QString status = textAt(gate, "status");
    QVariantMap out{{QStringLiteral("status"), status.isEmpty() ? QStringLiteral("cancelled") : status},
                    {QStringLiteral("flow"), textAt(gate, "flow")},
                    {QStringLiteral("brief"), textAt(gate, "brief")}};
    for (const GateField &field : kGateFields)
        copyGateField(out, toBlock ? field.blockKey : field.eventKey, gate, toBlock ? field.eventKey : field.blockKey,
                      field);
    return out;
}

const QRegularExpression &reFull(const char *pattern, bool caseInsensitive = true) {
    // Compiled once per pattern text.
    static QHash<QString, QRegularExpression> cache;
    const QString key = QString::fromLatin1(pattern) + (caseInsensitive ? QLatin1Char('i') : QLatin1Char('c'));
    auto it = cache.find(key);
    if (it == cache.end()) {
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (caseInsensitive)
            options |= QRegularExpression::CaseInsensitiveOption;
        it = cache.insert(key, QRegularExpression(QString::fromUtf8(pattern), options));
    }
    return *it;
}

bool matches(const char *pattern, const QString &text, bool caseInsensitive = true) {
    return reFull(pattern, caseInsensitive).match(text).hasMatch();
}

} // namespace

// ---- sites ----------------------------------------------------------------------------

platform::DocumentStore &ConversationSite::store() {
    return documents ? *documents : platform::Platform::instance().documents();
}

std::shared_ptr<ConversationSite> ConversationBlocksAdapter::site() {
    return StaticService<ConversationSite>::shared([] { return new ConversationSite(); });
}

void ConversationBlocksAdapter::useSite(std::shared_ptr<ConversationSite> site) {
    StaticService<ConversationSite>::install(std::move(site));
}

// ---- identifiers and values -------------------------------------------------------------

QString ConversationBlocksAdapter::conversationIdFor(const QString &id) {
    if (matches("^chat_\\d+$", id, false))
        return QStringLiteral("c_legacy_") + id;
    return id;
}

platform::DocumentReference ConversationBlocksAdapter::conversationRef(const QString &id, const QString &uid) {
    return platform::DocumentReference(QStringLiteral("users/%1/conversations/%2").arg(uid, conversationIdFor(id)));
}

platform::CollectionReference ConversationBlocksAdapter::messagesOf(const QString &id, const QString &uid) {
    return conversationRef(id, uid).collection(QStringLiteral("messages"));
}

bool ConversationBlocksAdapter::isEditorThread(const QString &id) {
    return matches("^c_(image|board|video|music)_", id, false);
}

std::optional<int> ConversationBlocksAdapter::indexOfMessageId(const QString &messageId) {
    static const QRegularExpression positional(QStringLiteral("^m(\\d{6})$"));
    const auto m = positional.match(messageId);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

QString ConversationBlocksAdapter::msgId(int slot) { return QStringLiteral("m%1").arg(slot, 6, 10, QLatin1Char('0')); }

bool ConversationBlocksAdapter::isUlid(const QString &id) {
    static const QRegularExpression ulid(QStringLiteral("^[0-9A-HJKMNP-TV-Z]{26}$"));
    return ulid.match(id).hasMatch();
}

bool ConversationBlocksAdapter::isStoredElsewhere(const QString &conversationId, const QString &messageId) {
    if (messageId.isEmpty() || indexOfMessageId(messageId))
        return false;
    if (isUlid(messageId))
        return true;
    return site()->memory.storedElsewhere.value(conversationIdFor(conversationId)).contains(messageId);
}

void ConversationBlocksAdapter::rememberStoredElsewhere(const QString &conversationId,
                                                        const QVariantList &storedMessages) {
    auto &set = site()->memory.storedElsewhere[conversationIdFor(conversationId)];
    for (const QVariant &item : storedMessages) {
        const QString id = textOrNumber(mapOf(item).value(QStringLiteral("id")));
        if (!id.isEmpty() && !indexOfMessageId(id))
            set.insert(id);
    }
}

qint64 ConversationBlocksAdapter::storedBase(std::optional<qint64> storedCount, qint64 counted) {
    return storedCount ? *storedCount : counted;
}

qint64 ConversationBlocksAdapter::millisOf(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime t = value.toDateTime();
        return t.isValid() ? t.toMSecsSinceEpoch() : 0;
    }
    if (isWholeNumber(value)) {
        const qint64 n = value.toLongLong();
        return n > 1000000000000LL ? n : n * 1000;
    }
    if (value.typeId() == QMetaType::QString) {
        QDateTime t = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
        if (!t.isValid())
            t = QDateTime::fromString(value.toString().trimmed(), Qt::ISODate);
        return t.isValid() ? t.toMSecsSinceEpoch() : 0;
    }
    return 0;
}

QDateTime ConversationBlocksAdapter::timeOf(const QVariant &value) {
    const qint64 ms = millisOf(value);
    if (ms == 0)
        return Clock::instance().now();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// ---- turn events to blocks ----------------------------------------------------------------

namespace {

int indexOfBlock(const QVariantList &blocks, const QString &type, const char *key, const QString &value) {
    for (int i = 0; i < blocks.size(); ++i) {
        const QVariantMap b = mapOf(blocks.at(i));
        if (typeOf(b) == type && textAt(b, key) == value)
            return i;
    }
    return -1;
}

bool hasBlockOfType(const QVariantList &blocks, const QString &type) {
    return std::any_of(blocks.begin(), blocks.end(), [&](const QVariant &b) { return typeOf(mapOf(b)) == type; });
}

void insertBeforeFirstMedia(QVariantList &blocks, const QVariant &block) {
    for (int i = 0; i < blocks.size(); ++i) {
        if (typeOf(mapOf(blocks.at(i))) == QLatin1String("media")) {
            blocks.insert(i, block);
            return;
        }
    }
    blocks.append(block);
}

void appendTextBlock(QVariantList &blocks, const QString &type, const QString &text) {
    if (!text.isEmpty())
        blocks.append(QVariantMap{{kType, type}, {QStringLiteral("text"), text}});
}

// A thinking step's words: its details, else its summary (a step given as a bare
// value is its own words).
QString thinkingTextOf(const QVariant &step) {
    if (!isMap(step))
        return textOrNumber(step);
    const QVariantMap s = step.toMap();
    const QString details = textAt(s, "details");
    return details.isEmpty() ? textAt(s, "summary") : details;
}

QString storedToolStatus(const QString &eventStatus) {
    if (eventStatus == QLatin1String("failed"))
        return QStringLiteral("error");
    if (eventStatus == QLatin1String("running"))
        return QStringLiteral("pending");
    return QStringLiteral("ok");
}

// A tool call replaces the block of an earlier event of the same call.
void putToolBlock(QVariantList &blocks, const QVariantMap &e) {
    const QString id = textAt(e, "execution_id");
    QString name = textAt(e, "tool_name");
    if (name.isEmpty())
        name = QStringLiteral("tool");
    QVariantMap block{{kType, QStringLiteral("tool")},
                      {QStringLiteral("id"), id},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("status"), storedToolStatus(textAt(e, "status"))}};
    const QVariant preview = e.value(QStringLiteral("result_preview"));
    if (!isNull(preview))
        block.insert(QStringLiteral("output"), textForm(preview, DecimalForm::Shortest));
    const QVariant args = e.value(QStringLiteral("arguments"));
    if (isMap(args))
        block.insert(QStringLiteral("input"), args.toMap());
    const int existing = id.isEmpty() ? -1 : indexOfBlock(blocks, QStringLiteral("tool"), "id", id);
    if (existing >= 0)
        blocks[existing] = block;
    else
        blocks.append(block);
}

// One block per draft.
void addPostDraftBlock(QVariantList &blocks, const QVariantMap &e) {
    const QString id = textAt(e, "draft_id");
    if (id.isEmpty() || indexOfBlock(blocks, QStringLiteral("post_draft"), "draftId", id) >= 0)
        return;
    const QVariant platforms = e.value(QStringLiteral("platforms"));
    blocks.append(QVariantMap{{kType, QStringLiteral("post_draft")},
                              {QStringLiteral("draftId"), id},
                              {QStringLiteral("platforms"), isList(platforms) ? platforms.toList() : QVariantList()},
                              {QStringLiteral("caption"), textAt(e, "caption")}});
}

// One recording card per message, and only with a script.
void addRecordVideoBlock(QVariantList &blocks, const QVariantMap &e) {
    const QString script = textAt(e, "script");
    if (script.trimmed().isEmpty() || hasBlockOfType(blocks, QStringLiteral("record_video")))
        return;
    QVariantMap block{{kType, QStringLiteral("record_video")}};
    QString scriptId = textAt(e, "scriptId");
    if (scriptId.isEmpty())
        scriptId = textAt(e, "script_id");
    putText(block, "scriptId", scriptId);
    block.insert(QStringLiteral("script"), script);
    block.insert(QStringLiteral("title"), textAt(e, "title"));
    putText(block, "note", textAt(e, "note"));
    blocks.append(block);
}

QVariantMap mediaBlock(const QString &url, const QString &kind) {
    return {{kType, QStringLiteral("media")},
            {QStringLiteral("mediaType"), kind.isEmpty() ? QStringLiteral("image") : kind},
            {QStringLiteral("url"), url}};
}

// One media block per address; seenUrls holds the addresses placed so far.
void addGeneratedMediaBlock(QVariantList &blocks, QSet<QString> &seenUrls, const QVariantMap &e) {
    const QString url = textAt(e, "url");
    if (url.isEmpty() || seenUrls.contains(url))
        return;
    seenUrls.insert(url);
    QVariantMap block = mediaBlock(url, textAt(e, "media_type"));
    putText(block, "title", textAt(e, "title"));
    putText(block, "thumbnailUrl", textAt(e, "cover_url"));
    const QVariant duration = e.value(QStringLiteral("duration"));
    if (isNumber(duration))
        block.insert(QStringLiteral("durationSec"), duration);
    putMap(block, "context", e.value(QStringLiteral("context")));
    putMap(block, "metadata", e.value(QStringLiteral("metadata")));
    if (e.value(QStringLiteral("expired")) == QVariant(true))
        block.insert(QStringLiteral("expired"), true);
    putText(block, "expiredReason", textAt(e, "expiredReason"));
    putText(block, "localPath", textAt(e, "local_path"));
    if (e.value(QStringLiteral("local_only")) == QVariant(true))
        block.insert(QStringLiteral("localOnly"), true);
    blocks.append(block);
}

// A thinking step's block: its words, and for a step of a tool the tool, its summary,
// picture and times, which the readers take back, so that a stored turn lists the same
// steps as the live one. A later state of a step (the same step id: running, then
// done) replaces the block of the earlier one.
void putThinkingBlock(QVariantList &blocks, QHash<QString, qsizetype> &stepBlocks, const QVariant &stepValue) {
    const QString text = thinkingTextOf(stepValue);
    if (text.isEmpty())
        return;
    QVariantMap block{{kType, QStringLiteral("thinking")}, {QStringLiteral("text"), text}};
    const QVariantMap step = mapOf(stepValue);
    const QString tool = textAt(step, "tool");
    if (!tool.isEmpty() && tool != QLatin1String("reasoning") && tool != QLatin1String("llm")) {
        block.insert(QStringLiteral("tool"), tool);
        putText(block, "summary", textAt(step, "summary"));
        putText(block, "image", textAt(step, "image"));
        if (auto started = truncatedNumber(step.value(QStringLiteral("started_at"))))
            block.insert(QStringLiteral("startedAt"), *started);
        if (auto completed = truncatedNumber(step.value(QStringLiteral("completed_at"))))
            block.insert(QStringLiteral("completedAt"), *completed);
    }
    const QString stepId = textAt(step, "step_id");
    if (!stepId.isEmpty() && stepBlocks.contains(stepId)) {
        blocks[stepBlocks.value(stepId)] = block;
        return;
    }
    if (!stepId.isEmpty())
        stepBlocks.insert(stepId, blocks.size());
    blocks.append(block);
}

void addBlockOfEvent(QVariantList &blocks, QSet<QString> &seenUrls, QHash<QString, qsizetype> &stepBlocks,
                     const QVariantMap &e) {
    const QString type = typeOf(e);
    if (type == QLatin1String("text_segment") || type == QLatin1String("final_response")) {
        appendTextBlock(blocks, QStringLiteral("text"), textAt(e, "content"));
    } else if (type == QLatin1String("thinking_step")) {
        putThinkingBlock(blocks, stepBlocks, e.value(QStringLiteral("step")));
    } else if (type == QLatin1String("tool_call")) {
        putToolBlock(blocks, e);
    } else if (type == QLatin1String("post_draft")) {
        addPostDraftBlock(blocks, e);
    } else if (type == QLatin1String("record_video")) {
        addRecordVideoBlock(blocks, e);
    } else if (type == QLatin1String("media_generated")) {
        addGeneratedMediaBlock(blocks, seenUrls, e);
    } else if (type == QLatin1String("flow_gate")) {
        const QVariant gate = e.value(QStringLiteral("gate"));
        if (isMap(gate))
            blocks.append(QVariantMap{{kType, QStringLiteral("flow-gate")},
                                      {QStringLiteral("gate"), gateIn(GateForm::Block, gate.toMap())}});
    }
}

QVariantMap attachmentBlock(const ChatMediaAttachment &a) {
    QVariantMap block = mediaBlock(a.url, a.type);
    putText(block, "title", a.title.value_or(QString()));
    putText(block, "thumbnailUrl", a.thumbnailUrl.value_or(QString()));
    if (a.duration)
        block.insert(QStringLiteral("durationSec"), *a.duration);
    if (a.metadata && !a.metadata->isEmpty())
        block.insert(QStringLiteral("metadata"), *a.metadata);
    if (a.expired)
        block.insert(QStringLiteral("expired"), true);
    putText(block, "expiredReason", a.expiryReason.value_or(QString()));
    if (a.context && !a.context->isEmpty())
        block.insert(QStringLiteral("context"), *a.context);
    return block;
}

QString withoutLeadingSpace(QString text) {
    while (!text.isEmpty() && text.front().isSpace())
        text.remove(0, 1);
    return text;
}

// The message's text that its text blocks do not hold yet becomes a text block before
// the first media block: all of it, or what follows the blocks' text when the
// message starts with it.
void addContentText(QVariantList &blocks, const QString &content) {
    if (content.isEmpty())
        return;
    QStringList texts;
    for (const QVariant &b : blocks) {
        const QVariantMap m = mapOf(b);
        if (typeOf(m) == QLatin1String("text"))
            texts.append(textAt(m, "text"));
    }
    const QString joined = texts.join(QLatin1Char('\n')).trimmed();
    // Looked at without their outer spaces through views: a long answer is not copied.
    if (!joined.isEmpty() && joined.contains(QStringView(content).trimmed()))
        return;
    QString rest = content;
    if (!joined.isEmpty()) {
        const QString lead = withoutLeadingSpace(content);
        if (lead.startsWith(joined))
            rest = withoutLeadingSpace(lead.mid(joined.size()));
    }
    if (!QStringView(rest).trimmed().isEmpty())
        insertBeforeFirstMedia(blocks, QVariantMap{{kType, QStringLiteral("text")}, {QStringLiteral("text"), rest}});
}

} // namespace

QVariantList
ConversationBlocksAdapter::eventsToBlocks(const std::optional<QVariantList> &events, const QString &content,
                                          const std::optional<QList<ChatMediaAttachment>> &mediaAttachments) {
    QVariantList blocks;
    QSet<QString> seenUrls;
    QHash<QString, qsizetype> stepBlocks;
    for (const QVariant &item : events.value_or(QVariantList())) {
        if (isMap(item))
            addBlockOfEvent(blocks, seenUrls, stepBlocks, item.toMap());
    }
    for (const ChatMediaAttachment &a : mediaAttachments.value_or(QList<ChatMediaAttachment>())) {
        if (a.url.isEmpty() || seenUrls.contains(a.url))
            continue;
        seenUrls.insert(a.url);
        blocks.append(attachmentBlock(a));
    }
    addContentText(blocks, content);
    return blocks;
}

std::optional<QVariantMap> ConversationBlocksAdapter::toolCallMediaBlock(const QVariantMap &toolBlock) {
    const QString name = textAt(toolBlock, "name");
    if (name.isEmpty() ||
        !matches("(generate|create|render|redraw|regenerate|edit|upscale|remix|export|compose|make|upload)", name))
        return std::nullopt;
    const QString status = textAt(toolBlock, "status");
    if (!status.isEmpty() && status != QLatin1String("ok"))
        return std::nullopt;
    QVariant outputValue = toolBlock.value(QStringLiteral("output"));
    if (!isMap(outputValue))
        return std::nullopt;
    QVariantMap output = outputValue.toMap();
    if (isMap(output.value(QStringLiteral("data"))))
        output = output.value(QStringLiteral("data")).toMap();
    if (output.value(QStringLiteral("ok")) == QVariant(false))
        return std::nullopt;
    const QString outStatus = textAt(output, "status").toLower();
    if (outStatus == QLatin1String("failed") || outStatus == QLatin1String("error") ||
        outStatus == QLatin1String("cancelled"))
        return std::nullopt;

    static const QList<QPair<QString, QString>> kinds{
        {QStringLiteral("url"), QString()},
        {QStringLiteral("imageUrl"), QStringLiteral("image")},
        {QStringLiteral("image_url"), QStringLiteral("image")},
        {QStringLiteral("videoUrl"), QStringLiteral("video")},
        {QStringLiteral("video_url"), QStringLiteral("video")},
        {QStringLiteral("audioUrl"), QStringLiteral("music")},
        {QStringLiteral("audio_url"), QStringLiteral("music")},
    };
    for (const auto &[key, tableKind] : kinds) {
        const QString u = textOrNumber(output.value(key)).trimmed();
        if (!u.toLower().startsWith(QLatin1String("https://")))
            continue;
        const QVariantMap input = mapOf(toolBlock.value(QStringLiteral("input")));
        QString kind = tableKind;
        if (kind.isEmpty()) {
            if (matches("\\.(mp4|webm|mov|m4v)(\\?|#|$)", u))
                kind = QStringLiteral("video");
            else if (matches("\\.(mp3|m4a|wav|aac|ogg|flac)(\\?|#|$)", u))
                kind = QStringLiteral("music");
            else if (matches("video|clip|shot|render", name))
                kind = QStringLiteral("video");
            else if (matches("music|song|track|audio", name))
                kind = QStringLiteral("music");
            else
                kind = QStringLiteral("image");
        }
        QString title;
        for (const QString &candidate :
             {textOrNumber(output.value(QStringLiteral("name"))), textOrNumber(output.value(QStringLiteral("title"))),
              textOrNumber(input.value(QStringLiteral("name"))), textOrNumber(input.value(QStringLiteral("title")))}) {
            if (!candidate.trimmed().isEmpty()) {
                title = candidate.trimmed();
                break;
            }
        }
        const QString prompt = textOrNumber(input.value(QStringLiteral("prompt"))).trimmed();
        QString aspect;
        for (const char *k : {"aspect", "aspectRatio", "aspect_ratio"}) {
            aspect = textAt(input, k).trimmed();
            if (!aspect.isEmpty())
                break;
        }
        QVariantList references;
        for (const QVariant &r : listOf(input.value(QStringLiteral("references")))) {
            if (r.typeId() == QMetaType::QString && r.toString().toLower().startsWith(QLatin1String("https://")))
                references.append(r.toString());
        }
        QVariantMap block{
            {kType, QStringLiteral("media")}, {QStringLiteral("mediaType"), kind}, {QStringLiteral("url"), u}};
        if (!title.isEmpty())
            block.insert(QStringLiteral("title"), title.left(200));
        if (kind == QLatin1String("image") && (!prompt.isEmpty() || !aspect.isEmpty() || !references.isEmpty())) {
            QVariantMap context;
            putText(context, "prompt", prompt);
            putText(context, "aspectRatio", aspect);
            if (!references.isEmpty())
                context.insert(QStringLiteral("references"), references);
            block.insert(QStringLiteral("context"), context);
        }
        return block;
    }
    return std::nullopt;
}

namespace {

QVariantMap toolFieldsOf(const QVariantMap &block) {
    const QVariant nested = block.value(QStringLiteral("tool"));
    return isMap(nested) ? nested.toMap() : block;
}

} // namespace

QVariantMap ConversationBlocksAdapter::withToolMedia(const QVariantMap &message) {
    const QVariantList blocks = listOf(message.value(QStringLiteral("blocks")));
    QSet<QString> seen;
    for (const QVariant &b : blocks) {
        const QVariantMap m = mapOf(b);
        if (typeOf(m) == QLatin1String("media"))
            seen.insert(textAt(m, "url"));
    }
    QVariantList extra;
    for (const QVariant &b : blocks) {
        if (!isMap(b) || typeOf(b.toMap()) != QLatin1String("tool"))
            continue;
        const auto media = toolCallMediaBlock(toolFieldsOf(b.toMap()));
        if (media && !seen.contains(textAt(*media, "url"))) {
            seen.insert(textAt(*media, "url"));
            extra.append(*media);
        }
    }
    QVariantList all = blocks + extra;

    QHash<QString, int> first;
    for (int i = 0; i < all.size(); ++i) {
        const QVariantMap m = mapOf(all.at(i));
        QString url;
        if (typeOf(m) == QLatin1String("media")) {
            url = textAt(m, "url");
        } else if (typeOf(m) == QLatin1String("tool")) {
            if (const auto media = toolCallMediaBlock(toolFieldsOf(m)))
                url = textAt(*media, "url");
        }
        if (!url.isEmpty() && !first.contains(url))
            first.insert(url, i);
    }
    QList<int> positions;
    QVariantList mediaBlocks;
    for (int i = 0; i < all.size(); ++i) {
        if (typeOf(mapOf(all.at(i))) == QLatin1String("media")) {
            positions.append(i);
            mediaBlocks.append(all.at(i));
        }
    }
    QVariantList sorted = mediaBlocks;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const QVariant &a, const QVariant &b) {
        const QString ua = textAt(mapOf(a), "url");
        const QString ub = textAt(mapOf(b), "url");
        const int ra = first.value(ua, std::numeric_limits<int>::max());
        const int rb = first.value(ub, std::numeric_limits<int>::max());
        return ra < rb;
    });
    const bool reordered = sorted != mediaBlocks;
    if (extra.isEmpty() && !reordered)
        return message;
    for (int i = 0; i < positions.size(); ++i)
        all[positions.at(i)] = sorted.at(i);
    QVariantMap out = message;
    out.insert(QStringLiteral("blocks"), all);
    return out;
}

// ---- blocks to turn events -----------------------------------------------------------------

namespace {

QString squash(const QString &text) { return text.simplified(); }

QString wordsOf(const QString &text) {
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QString lower = text.toLower();
    lower.replace(nonWord, QStringLiteral(" "));
    return lower.trimmed();
}

bool looksLikeCallResult(const QString &details, const QString &summary) {
    const QString d = details.trimmed();
    static const QRegularExpression found(QStringLiteral("^Found \\d"));
    static const QRegularExpression duration(QStringLiteral("\\(\\d+(\\.\\d+)?s\\)$"));
    static const QRegularExpression summaryEnd(QStringLiteral(" \u2014 (failed|not run|stopped)$"));
    if (found.match(d).hasMatch())
        return true;
    for (const char *lead : {"Done in ", "Failed after ", "Image queued", "Music queued", "Video queued"}) {
        if (d.startsWith(QString::fromLatin1(lead)))
            return true;
    }
    return duration.match(d).hasMatch() || summaryEnd.match(summary).hasMatch();
}

std::optional<QVariantMap> jsonObjectOf(const QVariant &value) {
    if (isMap(value))
        return value.toMap();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString t = value.toString().trimmed();
    if (!t.startsWith(QLatin1Char('{')))
        return std::nullopt;
    return json::decodeMap(t.toUtf8());
}

std::optional<QVariantMap> draftFromToolBlock(const QVariantMap &tool) {
    const QString name = textAt(tool, "name");
    const QVariantMap input = mapOf(tool.value(QStringLiteral("input")));
    if (name == tools::kPublish) {
        if (textAt(input, "action") != QLatin1String("draft"))
            return std::nullopt;
    } else if (name != tools::kSocialMediaUpload) {
        return std::nullopt;
    }
    const auto output = jsonObjectOf(tool.value(QStringLiteral("output")));
    if (!output)
        return std::nullopt;
    QString id = textAt(*output, "draftId");
    if (id.isEmpty())
        id = textAt(*output, "draft_id");
    if (id.isEmpty())
        return std::nullopt;
    QVariantList platforms;
    if (isList(output->value(QStringLiteral("platforms"))))
        platforms = output->value(QStringLiteral("platforms")).toList();
    else if (isList(input.value(QStringLiteral("platforms"))))
        platforms = input.value(QStringLiteral("platforms")).toList();
    QString caption = textAt(*output, "caption");
    if (caption.isEmpty())
        caption = textAt(input, "caption");
    return QVariantMap{{kType, QStringLiteral("post_draft")},
                       {QStringLiteral("draft_id"), id},
                       {QStringLiteral("platforms"), platforms},
                       {QStringLiteral("caption"), caption}};
}

// The block positions that are extra takes of an image card.
QSet<int> extraTakeBlocks(const QVariantList &blocks) {
    QHash<QString, QPair<int, qint64>> kept; // source card -> (index, take)
    QHash<QString, QList<int>> members;
    for (int i = 0; i < blocks.size(); ++i) {
        const QVariantMap b = mapOf(blocks.at(i));
        if (typeOf(b) != QLatin1String("media"))
            continue;
        const QVariant ctxValue = b.value(QStringLiteral("context"));
        if (!isMap(ctxValue))
            continue;
        const QVariantMap ctx = ctxValue.toMap();
        const QString card = textAt(ctx, "sourceCard");
        if (card.isEmpty())
            continue;
        const qint64 take = truncatedNumber(ctx.value(QStringLiteral("takeIndex"))).value_or(0);
        members[card].append(i);
        auto it = kept.find(card);
        if (it == kept.end() || take <= it->second)
            kept.insert(card, {i, take});
    }
    QSet<int> extra;
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        for (int i : it.value()) {
            if (i != kept.value(it.key()).first)
                extra.insert(i);
        }
    }
    return extra;
}

QSet<QString> reviewGateBriefs(const QVariantList &events) {
    QSet<QString> briefs;
    for (const QVariant &item : events) {
        const QVariantMap e = mapOf(item);
        if (typeOf(e) != QLatin1String("flow_gate"))
            continue;
        const QVariantMap gate = mapOf(e.value(QStringLiteral("gate")));
        if (textAt(gate, "flow") != QLatin1String("editor-review"))
            continue;
        const QString brief = squash(textAt(gate, "brief"));
        if (!brief.isEmpty())
            briefs.insert(brief);
    }
    return briefs;
}

QVariantList healAnswerFirstOrder(const QVariantList &events) {
    if (events.size() < 2 || typeOf(mapOf(events.first())) != QLatin1String("text_segment"))
        return events;
    int texts = 0;
    bool work = false;
    for (int i = 0; i < events.size(); ++i) {
        const QString t = typeOf(mapOf(events.at(i)));
        if (t == QLatin1String("text_segment"))
            ++texts;
        if (i > 0 && (t == QLatin1String("thinking_step") || t == QLatin1String("tool_call")))
            work = true;
    }
    if (texts != 1 || !work)
        return events;
    QVariantList out = events;
    const QVariant answer = out.takeFirst();
    for (int i = 0; i < out.size(); ++i) {
        if (typeOf(mapOf(out.at(i))) == QLatin1String("media_generated")) {
            out.insert(i, answer);
            return out;
        }
    }
    out.append(answer);
    return out;
}

// Pairs the stored thinking block of a tool call with the block of its result that
// follows, so that both read back as one step.
struct StepPairing {
    std::optional<QString> lastTool;
    std::optional<QString> lastStepId;

    // The step id of a thinking block: the open call's id when the block is that call's
    // result, else fresh (which a tool's block leaves open for its result).
    QString stepIdOf(const QString &tool, const QString &details, const QString &summary, const QString &fresh) {
        if (!tool.isEmpty() && tool != QLatin1String("reasoning") && lastTool && *lastTool == tool && lastStepId &&
            looksLikeCallResult(details, summary)) {
            const QString id = *lastStepId;
            lastTool.reset();
            lastStepId.reset();
            return id;
        }
        if (!tool.isEmpty() && tool != QLatin1String("reasoning") && tool != QLatin1String("llm")) {
            lastStepId = fresh;
            lastTool = tool;
        }
        return fresh;
    }
};

// freshId names the step when it does not continue an open call.
std::optional<QVariantMap> thinkingEventOf(const QVariantMap &b, StepPairing &pairing, const QString &freshId) {
    const QString details = textAt(b, "text");
    if (details.isEmpty())
        return std::nullopt;
    const QString tool = textAt(b, "tool");
    const QString summary = textAt(b, "summary");
    QVariantMap step{{QStringLiteral("step_id"), pairing.stepIdOf(tool, details, summary, freshId)},
                     {QStringLiteral("tool"), tool.isEmpty() ? QStringLiteral("reasoning") : tool},
                     {QStringLiteral("summary"), summary.isEmpty() ? QStringLiteral("Thinking") : summary},
                     {QStringLiteral("details"), details},
                     {QStringLiteral("status"), QStringLiteral("completed")}};
    if (auto s = truncatedNumber(b.value(QStringLiteral("startedAt"))))
        step.insert(QStringLiteral("started_at"), *s);
    if (auto c = truncatedNumber(b.value(QStringLiteral("completedAt"))))
        step.insert(QStringLiteral("completed_at"), *c);
    putText(step, "image", textAt(b, "image"));
    return QVariantMap{{kType, QStringLiteral("thinking_step")}, {QStringLiteral("step"), step}};
}

QString eventToolStatus(const QString &storedStatus) {
    if (storedStatus == QLatin1String("error"))
        return QStringLiteral("failed");
    if (storedStatus == QLatin1String("pending"))
        return QStringLiteral("orphaned");
    return QStringLiteral("completed");
}

// The tool call of a tool block, followed by the post draft its output made.
QVariantList toolEventsOf(const QVariantMap &b) {
    const QVariantMap tool = toolFieldsOf(b);
    const QString name = textAt(tool, "name");
    QString execution = textAt(tool, "id");
    if (execution.isEmpty())
        execution = textAt(b, "id");
    QString stored = textAt(tool, "status");
    if (isNull(tool.value(QStringLiteral("status"))))
        stored = textAt(b, "status");
    QVariantMap event{{kType, QStringLiteral("tool_call")},
                      {QStringLiteral("tool_name"), name.isEmpty() ? QStringLiteral("tool") : name},
                      {QStringLiteral("execution_id"), execution},
                      {QStringLiteral("status"), eventToolStatus(stored)}};
    if (!isNull(tool.value(QStringLiteral("output"))))
        event.insert(QStringLiteral("result_preview"),
                     textForm(tool.value(QStringLiteral("output")), DecimalForm::Shortest));
    if (isMap(tool.value(QStringLiteral("input"))))
        event.insert(QStringLiteral("arguments"), tool.value(QStringLiteral("input")).toMap());
    for (const char *key : {"error", "image"}) {
        if (!isNull(tool.value(QString::fromLatin1(key))))
            event.insert(QString::fromLatin1(key),
                         textForm(tool.value(QString::fromLatin1(key)), DecimalForm::Shortest));
    }
    if (!isNull(tool.value(QStringLiteral("startedAt"))))
        event.insert(QStringLiteral("started_at"), tool.value(QStringLiteral("startedAt")));
    if (!isNull(tool.value(QStringLiteral("completedAt"))))
        event.insert(QStringLiteral("completed_at"), tool.value(QStringLiteral("completedAt")));
    QVariantList events{event};
    if (auto draft = draftFromToolBlock(tool))
        events.append(*draft);
    return events;
}

std::optional<QVariantMap> postDraftEventOf(const QVariantMap &b) {
    QString id = textAt(b, "draftId");
    if (id.isEmpty())
        id = textAt(b, "draft_id");
    if (id.isEmpty())
        return std::nullopt;
    return QVariantMap{{kType, QStringLiteral("post_draft")},
                       {QStringLiteral("draft_id"), id},
                       {QStringLiteral("platforms"), listOf(b.value(QStringLiteral("platforms")))},
                       {QStringLiteral("caption"), textAt(b, "caption")}};
}

std::optional<QVariantMap> recordVideoEventOf(const QVariantMap &b) {
    const QString script = textAt(b, "script");
    if (script.trimmed().isEmpty())
        return std::nullopt;
    QVariantMap event{{kType, QStringLiteral("record_video")}};
    putText(event, "scriptId", textAt(b, "scriptId"));
    event.insert(QStringLiteral("script"), script);
    event.insert(QStringLiteral("title"), textAt(b, "title"));
    putText(event, "note", textAt(b, "note"));
    return event;
}

// A media event carries its fields twice: at the top and under "media".
std::optional<QVariantMap> mediaEventOf(const QVariantMap &b) {
    const QString url = textAt(b, "url");
    if (url.isEmpty())
        return std::nullopt;
    const QString kind = textAt(b, "mediaType");
    QVariantMap media{{QStringLiteral("url"), url},
                      {QStringLiteral("media_type"), kind.isEmpty() ? QStringLiteral("image") : kind},
                      {QStringLiteral("title"), textAt(b, "title")},
                      {QStringLiteral("cover_url"), textAt(b, "thumbnailUrl")}};
    if (isNumber(b.value(QStringLiteral("durationSec"))))
        media.insert(QStringLiteral("duration"), b.value(QStringLiteral("durationSec")));
    if (isMap(b.value(QStringLiteral("metadata"))))
        media.insert(QStringLiteral("metadata"), b.value(QStringLiteral("metadata")).toMap());
    if (isMap(b.value(QStringLiteral("context")))) {
        const QVariantMap ctx = b.value(QStringLiteral("context")).toMap();
        media.insert(QStringLiteral("context"), ctx);
        putText(media, "execution_id", textAt(ctx, "executionId"));
    }
    if (b.value(QStringLiteral("expired")) == QVariant(true))
        media.insert(QStringLiteral("expired"), true);
    putText(media, "expiredReason", textAt(b, "expiredReason"));
    putText(media, "local_path", textAt(b, "localPath"));
    if (b.value(QStringLiteral("localOnly")) == QVariant(true))
        media.insert(QStringLiteral("local_only"), true);
    QVariantMap event = media;
    event.insert(kType, QStringLiteral("media_generated"));
    event.insert(QStringLiteral("media"), media);
    return event;
}

// Older blocks hold the gate's fields in the block itself; none when it has neither
// flow, brief nor status.
std::optional<QVariantMap> gateEventOf(const QVariantMap &b) {
    const QVariantMap gate = isMap(b.value(QStringLiteral("gate"))) ? b.value(QStringLiteral("gate")).toMap() : b;
    if (textAt(gate, "flow").isEmpty() && textAt(gate, "brief").isEmpty() && textAt(gate, "status").isEmpty())
        return std::nullopt;
    QVariantMap g = gateIn(GateForm::Event, gate);
    // Only gates stored elsewhere carry their document id: it is read back, never written.
    putText(g, "docId", !isNull(gate.value(QStringLiteral("docId"))) ? textAt(gate, "docId") : textAt(gate, "doc_id"));
    return QVariantMap{{kType, QStringLiteral("flow_gate")}, {QStringLiteral("gate"), g}};
}

void appendEventsOfBlock(QVariantList &events, StepPairing &pairing, const QVariantMap &b) {
    const QString type = typeOf(b);
    std::optional<QVariantMap> event;
    if (type == QLatin1String("text")) {
        const QString text = textAt(b, "text");
        if (!text.isEmpty())
            event = QVariantMap{{kType, QStringLiteral("text_segment")}, {QStringLiteral("content"), text}};
    } else if (type == QLatin1String("thinking")) {
        event = thinkingEventOf(b, pairing, QStringLiteral("blk_%1").arg(events.size()));
    } else if (type == QLatin1String("tool")) {
        events.append(toolEventsOf(b));
    } else if (type == QLatin1String("post_draft")) {
        event = postDraftEventOf(b);
    } else if (type == QLatin1String("record_video")) {
        event = recordVideoEventOf(b);
    } else if (type == QLatin1String("media")) {
        event = mediaEventOf(b);
    } else if (type == QLatin1String("gate") || type == QLatin1String("flow-gate")) {
        event = gateEventOf(b);
    }
    if (event)
        events.append(*event);
}

// Leaves out answer text that only repeats a review gate's brief, and takes a video
// card's script lines out of the rest.
QVariantList withoutRepeatedBriefs(const QVariantList &events) {
    const QSet<QString> briefs = reviewGateBriefs(events);
    if (briefs.isEmpty())
        return events;
    const QString words = ConversationBlocksAdapter::videoCardWords(events);
    QVariantList kept;
    for (const QVariant &item : events) {
        QVariantMap e = mapOf(item);
        if (typeOf(e) != QLatin1String("text_segment")) {
            kept.append(item);
            continue;
        }
        const QString content = textAt(e, "content");
        if (briefs.contains(squash(content)))
            continue;
        if (words.isEmpty()) {
            kept.append(item);
            continue;
        }
        const QString cleaned = ConversationBlocksAdapter::withoutScriptLines(content, words);
        if (cleaned.isEmpty())
            continue;
        if (cleaned != content)
            e.insert(QStringLiteral("content"), cleaned);
        kept.append(e);
    }
    return kept;
}

} // namespace

QVariantList ConversationBlocksAdapter::blocksToEvents(const QVariant &blocksValue) {
    const QVariantList blocks = listOf(blocksValue);
    const QSet<int> extraTakes = extraTakeBlocks(blocks);
    QVariantList events;
    StepPairing pairing;
    for (int i = 0; i < blocks.size(); ++i) {
        if (isMap(blocks.at(i)) && !extraTakes.contains(i))
            appendEventsOfBlock(events, pairing, blocks.at(i).toMap());
    }
    return healAnswerFirstOrder(withoutRepeatedBriefs(events));
}

QString ConversationBlocksAdapter::videoCardWords(const QVariantList &events) {
    QStringList pieces;
    for (const QVariant &item : events) {
        if (item.canConvert<AnswerEventPtr>() && item.userType() == qMetaTypeId<AnswerEventPtr>()) {
            const AnswerEventPtr event = item.value<AnswerEventPtr>();
            if (const auto *gate = eventAs<FlowGateEvent>(event)) {
                if (gate->flow == QLatin1String("editor-review") && gate->video && !gate->brief.trimmed().isEmpty())
                    pieces.append(wordsOf(gate->brief));
            }
            continue;
        }
        const QVariantMap e = mapOf(item);
        if (typeOf(e) != QLatin1String("flow_gate"))
            continue;
        const QVariantMap gate = mapOf(e.value(QStringLiteral("gate")));
        if (textAt(gate, "flow") == QLatin1String("editor-review") && isMap(gate.value(QStringLiteral("video"))) &&
            !textAt(gate, "brief").trimmed().isEmpty())
            pieces.append(wordsOf(textAt(gate, "brief")));
    }
    return pieces.join(QStringLiteral(" | "));
}

QString ConversationBlocksAdapter::withoutScriptLines(const QString &text, const QString &words) {
    if (words.isEmpty())
        return text;
    static const QRegularExpression marker(QStringLiteral("^\\s*(?:[-*\u2022>]+|\\d{1,3}[.)]|shot\\s+\\d+\\s*:)\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList kept;
    bool removed = false;
    for (const QString &line : lines) {
        QString rest = line;
        rest.remove(marker);
        const QString w = wordsOf(rest);
        const bool script = !w.isEmpty() && w.split(QLatin1Char(' ')).size() >= 4 && words.contains(w);
        if (script)
            removed = true;
        else
            kept.append(line);
    }
    if (!removed)
        return text;
    QString out = kept.join(QLatin1Char('\n'));
    static const QRegularExpression manyBreaks(QStringLiteral("\n{3,}"));
    out.replace(manyBreaks, QStringLiteral("\n\n"));
    return out.trimmed();
}

bool ConversationBlocksAdapter::echoesReviewGate(const QString &text, const QVariantList &events) {
    // The briefs first: a turn without a review gate (nearly every one) never squashes its
    // answer, which may be megabytes long.
    const QSet<QString> briefs = reviewGateBriefs(events);
    if (briefs.isEmpty())
        return false;
    const QString squashed = squash(text);
    return !squashed.isEmpty() && briefs.contains(squashed);
}

} // namespace qm
