#include "services/agent/memory/agent_memory.h"
#include "models/agent/search_agent_stream_readers.h"

#include "foundation/values.h"
#include "services/agent/tools/tool_names.h"

#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace memory {

namespace {

using events::isFalse;
using events::isTrue;

const QString kRole = QStringLiteral("role");
const QString kContent = QStringLiteral("content");
const QString kToolCalls = QStringLiteral("tool_calls");
const QString kFunction = QStringLiteral("function");

QString roleOf(const QVariantMap &m) { return textForm(m.value(kRole), kTranscriptDecimals); }
QString messageText(const QVariantMap &m) { return textOf(m.value(kContent)); }

// The tool-call list of an assistant message, empty when it has none.
QVariantList toolCallsOf(const QVariantMap &m) {
    const QVariant calls = m.value(kToolCalls);
    return isList(calls) ? calls.toList() : QVariantList();
}

bool isCallingAssistant(const QVariantMap &m) {
    return roleOf(m) == QLatin1String("assistant") && !toolCallsOf(m).isEmpty();
}

// A list or map written the way a debugging printout shows it: brackets and braces,
// "key: value" pairs, items separated by ", ", no quotes.
QString plainRender(const QVariant &value) {
    if (isList(value)) {
        QStringList items;
        for (const QVariant &item : value.toList())
            items.append(plainRender(item));
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (isMap(value)) {
        QStringList items;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            items.append(it.key() + QStringLiteral(": ") + plainRender(it.value()));
        return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (isNull(value))
        return QStringLiteral("null");
    return textForm(value, kTranscriptDecimals);
}

QString callName(const QVariant &call) {
    if (!isMap(call))
        return {};
    const QVariant function = call.toMap().value(kFunction);
    if (!isMap(function))
        return {};
    return textForm(function.toMap().value(QStringLiteral("name")), kTranscriptDecimals);
}

bool isBlank(const QString &text) { return text.trimmed().isEmpty(); }

// The digits directly after the first occurrence of marker; none when the marker is
// missing or no digit follows it.
std::optional<QString> digitsAfter(const QString &text, const QString &marker) {
    const int at = text.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    int i = at + marker.size();
    const int start = i;
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128)
        ++i;
    if (i == start)
        return std::nullopt;
    return text.mid(start, i - start);
}

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

QString textOf(const QVariant &content) {
    if (content.typeId() == QMetaType::QString)
        return content.toString();
    if (!isList(content))
        return {};
    QStringList pieces;
    for (const QVariant &part : content.toList()) {
        if (!isMap(part))
            continue;
        const QVariantMap p = part.toMap();
        if (textForm(p.value(QStringLiteral("type")), kTranscriptDecimals) != QLatin1String("text"))
            continue;
        const QString text = textForm(p.value(QStringLiteral("text")), kTranscriptDecimals);
        if (!text.isEmpty())
            pieces.append(text);
    }
    return pieces.join(QLatin1Char(' '));
}

QString textLinesOf(const QVariant &content) {
    if (content.typeId() != QMetaType::QVariantList)
        return scalarText(content);
    QStringList lines;
    for (const QVariant &item : content.toList()) {
        const QVariantMap part = item.toMap();
        if (scalarText(part.value(QStringLiteral("type"))) == QLatin1String("text"))
            lines << scalarText(part.value(QStringLiteral("text")));
    }
    return lines.join(QLatin1Char('\n'));
}

QString squash(const QString &text, int max) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString out = text;
    out.replace(space, QStringLiteral(" "));
    out = out.trimmed();
    if (out.size() > max)
        return out.left(max) + QStringLiteral("\u2026");
    return out;
}

qint64 sizeOf(const QVariantMap &message) {
    qint64 size = messageText(message).size();
    const QVariant calls = message.value(kToolCalls);
    if (isList(calls))
        size += plainRender(calls).size();
    return size;
}

bool isEarlier(const QVariantMap &message) {
    return roleOf(message) == QLatin1String("user") && messageText(message).startsWith(QLatin1String(kEarlierPrefix));
}

bool isCompactedBlock(const QVariantMap &message) {
    return roleOf(message) == QLatin1String("user") && messageText(message).startsWith(QLatin1String(kBlockPrefix));
}

QVariantMap jsonMap(const QVariant &value) {
    if (isMap(value))
        return value.toMap();
    if (value.typeId() != QMetaType::QString || isBlank(value.toString()))
        return {};
    return json::decodeMap(value.toString().toUtf8()).value_or(QVariantMap());
}

std::optional<PriorSummary> priorSummary(const QVariantMap &message) {
    if (!isCompactedBlock(message))
        return std::nullopt;
    PriorSummary s;
    const QStringList lines = messageText(message).split(QLatin1Char('\n'));
    for (int i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.startsWith(QLatin1String("The original request: ")))
            s.originalLine = line;
        else if (line.startsWith(QLatin1String("The current request: ")))
            s.currentLine = line;
        else if (line.startsWith(QLatin1String("Already done (do not redo): ")))
            s.doneLines.append(line);
        else if (line.startsWith(QLatin1String("Read earlier: ")))
            s.readLines.append(line);
        else if (line == QLatin1String(kNotReadAgainInstruction) || line == QLatin1String(kDoneInstruction) ||
                 line.startsWith(QStringLiteral("\u2026(")))
            continue;
        else if (!isBlank(line))
            s.exchangeLines.append(line);
    }
    return s;
}

bool isWriteVerb(const QString &text) {
    static const QRegularExpression verb(
        QStringLiteral("^(create|propose|update|add|set|write|append|insert|delete|remove|send|post|publish|schedule|"
                       "launch|done|drop|snooze|file|move|rename|save|upload|generate|make)"),
        QRegularExpression::CaseInsensitiveOption);
    return verb.match(text).hasMatch();
}

namespace {

// Whether the call's result says it took effect: not a failure, not a step that did not
// run or was stopped, not a dry run.
bool tookEffect(const QVariantMap &arguments, const QVariantMap &result, const QString &resultText) {
    if (result.isEmpty() &&
        (resultText.contains(QLatin1String("\"success\":false")) ||
         resultText.contains(QLatin1String("\"ok\":false")) || resultText.contains(QLatin1String("\"error\""))))
        return false;
    if (isFalse(result.value(QStringLiteral("success"))) || isFalse(result.value(QStringLiteral("ok"))) ||
        isTrue(result.value(QStringLiteral("not_run"))) || isTrue(result.value(QStringLiteral("stopped_by_user"))))
        return false;
    if (!isTrue(result.value(QStringLiteral("success"))) &&
        !textForm(result.value(QStringLiteral("error")), kTranscriptDecimals).trimmed().isEmpty())
        return false;
    if (isTrue(arguments.value(QStringLiteral("dry_run"))) || isTrue(result.value(QStringLiteral("dry_run"))))
        return false;
    return true;
}

// One call that took effect, with the readers its side-effect line is written from.
class EffectCall {
public:
    EffectCall(const QVariantMap &arguments, const QVariantMap &result, const QString &resultText)
        : m_arguments(arguments), m_result(result), m_resultText(resultText) {}

    const QVariantMap &arguments() const { return m_arguments; }
    const QVariantMap &result() const { return m_result; }

    // An argument as trimmed text.
    QString arg(const char *key) const {
        return textForm(m_arguments.value(QLatin1String(key)), kTranscriptDecimals).trimmed();
    }

    // The first plain value under one of keys: in the result, its "data", "result" and
    // "block" maps and (fromArgs) the arguments, then as a quoted string in the raw
    // result text. Empty when there is none.
    QString pick(const QStringList &keys, bool fromArgs = true) const {
        QList<QVariant> sources{QVariant(m_result), m_result.value(QStringLiteral("data")),
                                m_result.value(QStringLiteral("result")), m_result.value(QStringLiteral("block"))};
        if (fromArgs)
            sources.append(QVariant(m_arguments));
        for (const QVariant &source : sources) {
            if (!isMap(source))
                continue;
            const QVariantMap map = source.toMap();
            for (const QString &key : keys) {
                const QVariant v = map.value(key);
                if (isNull(v) || isMap(v) || isList(v))
                    continue;
                const QString text = textForm(v, kTranscriptDecimals).trimmed();
                if (!text.isEmpty())
                    return text;
            }
        }
        for (const QString &key : keys) {
            const QRegularExpression raw(QLatin1Char('"') + QRegularExpression::escape(key) +
                                         QStringLiteral("\"\\s*:\\s*\"([^\"]+)\""));
            const auto m = raw.match(m_resultText);
            if (m.hasMatch())
                return m.captured(1);
        }
        return {};
    }

    // The address of the media the call made.
    QString media() const {
        static const QStringList keys{QStringLiteral("url"),       QStringLiteral("image_url"),
                                      QStringLiteral("imageUrl"),  QStringLiteral("audio_url"),
                                      QStringLiteral("video_url"), QStringLiteral("media_url"),
                                      QStringLiteral("post_url"),  QStringLiteral("live_url")};
        return pick(keys, false);
    }

private:
    const QVariantMap &m_arguments;
    const QVariantMap &m_result;
    const QString &m_resultText;
};

// The non-blank parts, trimmed, joined with ", ".
QString joinedParts(const QStringList &parts) {
    QStringList kept;
    for (const QString &p : parts) {
        if (!isBlank(p))
            kept.append(p.trimmed());
    }
    return kept.join(QStringLiteral(", "));
}

QString draftPostEffect(const EffectCall &c) {
    QString platforms;
    const QVariant p = c.arguments().value(QStringLiteral("platforms"));
    if (isList(p)) {
        QStringList items;
        for (const QVariant &item : p.toList()) {
            const QString t = textForm(item, kTranscriptDecimals).trimmed();
            if (!t.isEmpty())
                items.append(t);
        }
        platforms = items.join(QStringLiteral(", "));
    } else {
        platforms = textForm(p, kTranscriptDecimals).trimmed();
    }
    const QString first = (c.arg("draft_id").isEmpty() ? QStringLiteral("made") : QStringLiteral("updated")) +
                          QStringLiteral(" post draft ") +
                          c.pick({QStringLiteral("draft_id"), QStringLiteral("draftId"), QStringLiteral("id")});
    return joinedParts(
        {first, platforms.isEmpty() ? QString() : QStringLiteral("for ") + platforms,
         c.arg("scheduled_time").isEmpty() ? QString() : QStringLiteral("scheduled ") + c.arg("scheduled_time"),
         c.arg("image_url").isEmpty() ? QString() : QStringLiteral("picture ") + c.arg("image_url")});
}

QString songEffect(const EffectCall &c) {
    QString what = c.media();
    if (what.isEmpty())
        what = c.pick({QStringLiteral("execution_id")}, false);
    return (QStringLiteral("started a song ") + what).trimmed();
}

QString publishEffect(const EffectCall &c) {
    return joinedParts(
        {QStringLiteral("publish ") + c.arg("action") + QStringLiteral(" project ") + c.arg("project_id"),
         isTrue(c.result().value(QStringLiteral("awaiting_approval"))) ? QStringLiteral("waiting for their approval")
                                                                       : QString(),
         c.media()});
}

QString socialPostEffect(const EffectCall &c) {
    const QString platform = c.arg("platform");
    return joinedParts({QStringLiteral("posted on ") + (platform.isEmpty() ? QStringLiteral("?") : platform),
                        c.arg("draft_id").isEmpty() ? QString() : QStringLiteral("draft ") + c.arg("draft_id"),
                        c.media()});
}

// Only a message sent counts.
std::optional<QString> whatsappEffect(const EffectCall &c) {
    if (c.arg("action") != QLatin1String("send"))
        return std::nullopt;
    const QString chat = c.arg("chat");
    const bool waiting = isTrue(c.result().value(QStringLiteral("waiting_for_approval"))) ||
                         isTrue(c.result().value(QStringLiteral("awaiting_approval")));
    return joinedParts({QStringLiteral("WhatsApp message to ") + (chat.isEmpty() ? QStringLiteral("?") : chat),
                        waiting ? QStringLiteral("waiting for their tap") : QString()});
}

QString notifyEffect(const EffectCall &c) {
    QString said = c.arg("message");
    if (said.isEmpty())
        said = c.arg("text");
    if (said.isEmpty())
        said = c.arg("title");
    return QStringLiteral("told the person: ") + squash(said, 90);
}

QString editorHandoffEffect(const EffectCall &c) {
    return joinedParts({QStringLiteral("handed work to the ") + c.arg("editor") + QStringLiteral(" editor"),
                        c.pick({QStringLiteral("doc_id"), QStringLiteral("docId"), QStringLiteral("job_id"),
                                QStringLiteral("jobId")})});
}

// A tool of a connected app counts when its name says it writes.
std::optional<QString> appToolEffect(const EffectCall &c) {
    static const QRegularExpression writePart(QStringLiteral("_(create|update|write|add|send|post|delete|set)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString tool = c.arg("tool");
    if (!isWriteVerb(tool) && !writePart.match(tool).hasMatch())
        return std::nullopt;
    return QStringLiteral("ran ") + c.arg("app") + QLatin1Char(' ') + tool;
}

// Any other tool counts when its action is a write verb.
std::optional<QString> writeActionEffect(const QString &toolName, const EffectCall &c) {
    const QString action = c.arg("action");
    if (!isWriteVerb(action))
        return std::nullopt;
    QStringList parts{
        toolName + QLatin1Char(' ') + action,
        c.pick({QStringLiteral("id"), QStringLiteral("loop_id"), QStringLiteral("card_id"), QStringLiteral("doc_id"),
                QStringLiteral("board_id"), QStringLiteral("boardId"), QStringLiteral("sheet_id"),
                QStringLiteral("sheetId"), QStringLiteral("row_id"), QStringLiteral("rowId")})};
    if (toolName == tools::kLoops && !c.arg("text").isEmpty())
        parts.append(quoted(squash(c.arg("text"), 60)));
    return joinedParts(parts);
}

} // namespace

std::optional<QString> sideEffect(const QString &toolName, const QVariantMap &arguments, const QString &resultText) {
    static const QStringList notEffects{tools::kRead,
                                        QStringLiteral("edit"),
                                        QStringLiteral("write"),
                                        QStringLiteral("glob"),
                                        QStringLiteral("grep"),
                                        QStringLiteral("list_dir"),
                                        QStringLiteral("file_op"),
                                        QStringLiteral("bash"),
                                        QStringLiteral("python"),
                                        QStringLiteral("workspace_info"),
                                        QStringLiteral("manage_tasks"),
                                        QStringLiteral("task"),
                                        QStringLiteral("activity_run")};
    if (notEffects.contains(toolName))
        return std::nullopt;
    if (isBlank(resultText))
        return std::nullopt;
    const QVariantMap result = jsonMap(resultText);
    if (!tookEffect(arguments, result, resultText))
        return std::nullopt;

    const EffectCall c(arguments, result, resultText);
    static const QStringList madeThings{QStringLiteral("story_create"),     QStringLiteral("story_publish"),
                                        QStringLiteral("story_update"),     QStringLiteral("story_redraw_picture"),
                                        QStringLiteral("customize_avatar"), QStringLiteral("save_block"),
                                        QStringLiteral("export_project"),   QStringLiteral("render_composition"),
                                        QStringLiteral("record_app_demo")};
    if (toolName == tools::kDraftPost)
        return draftPostEffect(c);
    if (toolName == tools::kImageGeneration)
        return (QStringLiteral("made a picture ") + c.media()).trimmed();
    if (toolName == tools::kMusicGeneration)
        return songEffect(c);
    if (toolName == QLatin1String("video_generation"))
        return (QStringLiteral("made a video ") + c.media()).trimmed();
    if (toolName == tools::kPublish)
        return publishEffect(c);
    if (toolName == tools::kSocialPostBrowser)
        return socialPostEffect(c);
    if (toolName == tools::kWhatsApp)
        return whatsappEffect(c);
    if (toolName == tools::kNotifyUser)
        return notifyEffect(c);
    if (toolName == tools::kAskEditor)
        return editorHandoffEffect(c);
    if (madeThings.contains(toolName)) {
        return joinedParts({toolName, c.pick({QStringLiteral("id"), QStringLiteral("story_id"),
                                              QStringLiteral("doc_id"), QStringLiteral("url"), QStringLiteral("path")},
                                             false)});
    }
    if (toolName == tools::kMcpCall)
        return appToolEffect(c);
    return writeActionEffect(toolName, c);
}

QStringList ledger(const QStringList &earlierDoneLines, const QVariantList &folded) {
    struct CallRecord {
        QVariantMap args;
        QString name;
    };
    QStringList lines = earlierDoneLines;
    QHash<QString, CallRecord> calls;
    for (const QVariant &item : folded) {
        const QVariantMap m = item.toMap();
        const QString role = roleOf(m);
        if (role == QLatin1String("assistant")) {
            for (const QVariant &call : toolCallsOf(m)) {
                if (!isMap(call))
                    continue;
                const QString name = callName(call);
                const QString id = textForm(call.toMap().value(QStringLiteral("id")), kTranscriptDecimals);
                if (name.isEmpty() || id.isEmpty())
                    continue;
                calls.insert(
                    id, CallRecord{jsonMap(call.toMap().value(kFunction).toMap().value(QStringLiteral("arguments"))),
                                   name});
            }
        } else if (role == QLatin1String("tool")) {
            const auto found = calls.constFind(textForm(m.value(QStringLiteral("tool_call_id")), kTranscriptDecimals));
            if (found == calls.constEnd())
                continue;
            if (auto effect = sideEffect(found->name, found->args, messageText(m)))
                lines.append(QStringLiteral("Already done (do not redo): ") + squash(*effect, 220));
        }
    }
    QStringList newestFirst;
    for (int i = lines.size() - 1; i >= 0 && newestFirst.size() < kMaxLedgerLines; --i) {
        if (!newestFirst.contains(lines.at(i)))
            newestFirst.append(lines.at(i));
    }
    std::reverse(newestFirst.begin(), newestFirst.end());
    return newestFirst;
}

std::optional<ReadNote> readNote(const QVariantMap &call, const QString &resultText, const QString &saidAfter) {
    const QVariant functionValue = call.value(kFunction);
    if (!isMap(functionValue))
        return std::nullopt;
    const QVariantMap function = functionValue.toMap();
    const QString name = textForm(function.value(QStringLiteral("name")), kTranscriptDecimals);
    if (name != tools::kRead && name != tools::kFetchPage)
        return std::nullopt;
    QVariantMap args;
    const QVariant rawArgs = function.value(QStringLiteral("arguments"));
    if (isMap(rawArgs)) {
        args = rawArgs.toMap();
    } else {
        const QString text = isNull(rawArgs) ? QStringLiteral("{}") : textForm(rawArgs, kTranscriptDecimals);
        const auto decoded = json::decode(text.toUtf8());
        if (!decoded)
            return std::nullopt;
        args = isMap(*decoded) ? decoded->toMap() : QVariantMap();
    }
    QVariant targetValue = args.value(QStringLiteral("path"));
    if (isNull(targetValue))
        targetValue = args.value(QStringLiteral("url"));
    const QString target = textForm(targetValue, kTranscriptDecimals).trimmed();
    if (target.isEmpty() || resultText.contains(QLatin1String("\"success\":false")))
        return std::nullopt;

    QString span;
    const auto total = digitsAfter(resultText, QStringLiteral("\"total_lines\":"));
    const auto first = digitsAfter(resultText, QStringLiteral("\"first_line\":"));
    const auto last = digitsAfter(resultText, QStringLiteral("\"last_line\":"));
    if (total && first && last && (*first != QLatin1String("1") || *last != *total))
        span = QStringLiteral(", lines ") + *first + QStringLiteral(" to ") + *last + QStringLiteral(" of ") + *total;
    else if (total)
        span = QStringLiteral(", ") + *total + QStringLiteral(" lines");

    QString opening;
    const QString contentMarker = QStringLiteral("\"content\":\"");
    const int at = resultText.indexOf(contentMarker);
    if (at >= 0) {
        static const QRegularExpression lineNumber(QStringLiteral("^\\d+\\\\t"));
        QStringList pieces;
        for (QString piece : resultText.mid(at + contentMarker.size()).split(QStringLiteral("\\n"))) {
            piece.remove(lineNumber);
            piece.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            piece = piece.trimmed();
            if (piece.size() < 3 || piece.startsWith(QStringLiteral("\u2026[truncated")))
                continue;
            pieces.append(piece);
        }
        if (!pieces.isEmpty()) {
            opening = QStringLiteral(" It starts ") + quoted(squash(pieces.first(), 90));
            if (pieces.size() >= 2)
                opening += QStringLiteral(" and ends ") + quoted(squash(pieces.last(), 90));
            opening += QLatin1Char('.');
        }
    }
    const QString said =
        isBlank(saidAfter) ? QString() : QStringLiteral(" You then said: ") + quoted(squash(saidAfter, 240));
    return ReadNote{readKey(args), QStringLiteral("Read earlier: ") + target + span + QLatin1Char('.') + opening + said,
                    target};
}

} // namespace memory

using namespace memory;

QString readKey(const QVariantMap &arguments) {
    QVariant target = arguments.value(QStringLiteral("path"));
    if (isNull(target))
        target = arguments.value(QStringLiteral("url"));
    QString key = textForm(target, kTranscriptDecimals);
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    key = key.trimmed().toLower();
    auto numberOr0 = [&arguments](const char *name) {
        const QVariant v = arguments.value(QLatin1String(name));
        return isNull(v) ? QStringLiteral("0") : textForm(v, kTranscriptDecimals);
    };
    return key + QLatin1Char('|') + numberOr0("offset") + QLatin1Char('|') + numberOr0("max_lines");
}

namespace {

// A transcript's system messages (of the plan notes only the last) and the rest, its
// body, each in order.
struct TranscriptParts {
    QVariantList keptSystem;
    QVariantList body;
};

TranscriptParts splitOffSystem(const QVariantList &transcript) {
    int lastPlan = -1;
    for (int i = 0; i < transcript.size(); ++i) {
        if (isTrue(transcript.at(i).toMap().value(QStringLiteral("_qmPlan"))))
            lastPlan = i;
    }
    TranscriptParts parts;
    for (int i = 0; i < transcript.size(); ++i) {
        const QVariantMap m = transcript.at(i).toMap();
        if (roleOf(m) == QLatin1String("system")) {
            if (isTrue(m.value(QStringLiteral("_qmPlan"))) && i != lastPlan)
                continue;
            parts.keptSystem.append(transcript.at(i));
        } else {
            parts.body.append(transcript.at(i));
        }
    }
    return parts;
}

QList<qint64> messageSizes(const QVariantList &body) {
    QList<qint64> sizes;
    sizes.reserve(body.size());
    for (const QVariant &m : body)
        sizes.append(sizeOf(m.toMap()));
    return sizes;
}

// Whether the body has outgrown what is kept word for word.
bool outgrown(const QList<qint64> &sizes, qint64 compactAbove) {
    qint64 total = 0;
    for (const qint64 size : sizes)
        total += size;
    return total > compactAbove || sizes.size() > kMaxBodyMessages;
}

// Where the word-for-word tail begins: the last messages (at most kTailMessages, shrunk
// to tailBudget but never below the last two), never inside a tool call's group of
// results. 0 or less when nothing can be folded.
int splitPoint(const QVariantList &body, const QList<qint64> &sizes, qint64 tailBudget) {
    const int n = body.size();
    auto inCallGroup = [&body](int s) {
        if (s < 0 || s >= body.size())
            return false;
        if (roleOf(body.at(s).toMap()) == QLatin1String("tool"))
            return true;
        return s > 0 && isCallingAssistant(body.at(s - 1).toMap());
    };
    auto sizeFrom = [&sizes](int s) {
        qint64 sum = 0;
        for (int i = std::max(s, 0); i < sizes.size(); ++i)
            sum += sizes.at(i);
        return sum;
    };
    int s = n < kTailMessages ? 0 : n - kTailMessages;
    while (s > 0 && inCallGroup(s))
        --s;
    const int t = n - 2;
    while (s < t && sizeFrom(s) > tailBudget) {
        ++s;
        while (s < t && inCallGroup(s))
            ++s;
    }
    while (s > 0 && inCallGroup(s))
        --s;
    return s;
}

// What the compacted blocks among the folded messages already hold, merged (the latest
// request lines win).
PriorSummary earlierBlocks(const QVariantList &folded) {
    PriorSummary merged;
    for (const QVariant &item : folded) {
        if (auto prior = priorSummary(item.toMap())) {
            merged.doneLines += prior->doneLines;
            merged.readLines += prior->readLines;
            if (!prior->originalLine.isEmpty())
                merged.originalLine = prior->originalLine;
            if (!prior->currentLine.isEmpty())
                merged.currentLine = prior->currentLine;
        }
    }
    return merged;
}

// The reads among the folded messages: their notes by read key, the keys in the order
// of their first read.
struct FoldedReads {
    QStringList keys;
    QHash<QString, ReadNote> notes;
};

// What the assistant said in words right after the tool results of the call at index i.
QString saidAfterCalls(const QVariantList &body, int i) {
    for (int j = i + 1; j < body.size(); ++j) {
        const QVariantMap next = body.at(j).toMap();
        if (roleOf(next) == QLatin1String("tool"))
            continue;
        const QVariant content = next.value(kContent);
        if (roleOf(next) == QLatin1String("assistant") && (content.typeId() == QMetaType::QString || isList(content)))
            return textOf(content);
        break;
    }
    return {};
}

// The text of the folded tool result that answers the call with that id.
std::optional<QString> resultTextFor(const QVariantList &folded, const QString &id) {
    for (const QVariant &candidate : folded) {
        const QVariantMap c = candidate.toMap();
        if (roleOf(c) == QLatin1String("tool") &&
            textForm(c.value(QStringLiteral("tool_call_id")), kTranscriptDecimals) == id)
            return messageText(c);
    }
    return std::nullopt;
}

FoldedReads foldedReads(const QVariantList &folded, const QVariantList &body) {
    FoldedReads reads;
    for (int i = 0; i < folded.size(); ++i) {
        const QVariantMap m = folded.at(i).toMap();
        if (!isCallingAssistant(m))
            continue;
        const QString saidAfter = saidAfterCalls(body, i);
        for (const QVariant &call : toolCallsOf(m)) {
            if (!isMap(call))
                continue;
            const std::optional<QString> resultText =
                resultTextFor(folded, textForm(call.toMap().value(QStringLiteral("id")), kTranscriptDecimals));
            if (!resultText)
                continue;
            if (auto note = readNote(call.toMap(), *resultText, saidAfter)) {
                if (!reads.notes.contains(note->key))
                    reads.keys.append(note->key);
                reads.notes.insert(note->key, *note);
            }
        }
    }
    return reads;
}

// The "Read earlier" lines: those of earlier blocks that no new note replaces, then the
// new notes, at most kMaxReadLines of the latest.
QStringList readLinesOf(const QStringList &earlierReadLines, const FoldedReads &reads) {
    QStringList readLines;
    for (const QString &line : earlierReadLines) {
        bool replaced = false;
        for (const QString &key : reads.keys) {
            const QString prefix = QStringLiteral("Read earlier: ") + reads.notes.value(key).what;
            if (line.startsWith(prefix + QLatin1Char('.')) || line.startsWith(prefix + QLatin1Char(','))) {
                replaced = true;
                break;
            }
        }
        if (!replaced)
            readLines.append(line);
    }
    for (const QString &key : reads.keys)
        readLines.append(reads.notes.value(key).line);
    if (readLines.size() > kMaxReadLines)
        readLines = readLines.mid(readLines.size() - kMaxReadLines);
    return readLines;
}

// One line for a folded message of the exchange; none for a message that says nothing.
std::optional<QString> exchangeLine(const QVariantMap &m) {
    const QString role = roleOf(m);
    const QString text = messageText(m);
    if (role == QLatin1String("user")) {
        if (!isBlank(text))
            return QStringLiteral("You were asked: ") + squash(text, 600);
    } else if (role == QLatin1String("assistant")) {
        const QVariantList calls = toolCallsOf(m);
        if (!calls.isEmpty()) {
            QStringList names;
            for (const QVariant &call : calls) {
                const QString name = callName(call);
                names.append(name.isEmpty() ? QStringLiteral("?") : name);
            }
            return QStringLiteral("You ran: ") + names.join(QStringLiteral(", "));
        }
        if (!isBlank(text))
            return QStringLiteral("You replied: ") + squash(text, 160);
    } else if (role == QLatin1String("tool")) {
        if (!isBlank(text)) {
            const bool failed =
                text.contains(QLatin1String("\"success\":false")) || text.contains(QLatin1String("\"error\""));
            return QStringLiteral("  \u2192 ") + squash(text, failed ? 260 : 140);
        }
    }
    return std::nullopt;
}

// The exchange lines of the folded messages, newest first; an earlier block gives its
// own, replayed-history blocks none.
QStringList exchangeNewestFirst(const QVariantList &folded) {
    QStringList exchange;
    for (int i = folded.size() - 1; i >= 0; --i) {
        const QVariantMap m = folded.at(i).toMap();
        if (auto prior = priorSummary(m)) {
            for (int k = prior->exchangeLines.size() - 1; k >= 0; --k)
                exchange.append(prior->exchangeLines.at(k));
            continue;
        }
        if (isEarlier(m))
            continue;
        if (const std::optional<QString> line = exchangeLine(m))
            exchange.append(*line);
    }
    return exchange;
}

// The original request line (the earlier blocks', else the first folded message of the
// person, else the turn's request) and the current request line (none when it is the
// original one).
void settleRequestLines(PriorSummary &summary, const QVariantList &folded, const QString &request) {
    const QString trimmedRequest = request.trimmed();
    if (summary.originalLine.isEmpty()) {
        for (const QVariant &item : folded) {
            const QVariantMap m = item.toMap();
            if (roleOf(m) != QLatin1String("user") || isCompactedBlock(m) || isEarlier(m))
                continue;
            const QString text = messageText(m);
            if (isBlank(text))
                continue;
            summary.originalLine = QStringLiteral("The original request: ") + squash(text, 320);
            break;
        }
    }
    if (summary.originalLine.isEmpty() && !trimmedRequest.isEmpty())
        summary.originalLine = QStringLiteral("The original request: ") + squash(request, 320);
    if (!trimmedRequest.isEmpty()) {
        const bool same = QStringLiteral("The original request: ") + squash(request, 320) == summary.originalLine;
        summary.currentLine = same ? QString() : QStringLiteral("The current request: ") + squash(request, 320);
    }
}

// The exchange lines that fit their budgets (the person's words and everything else
// each have their own), oldest first, and how many were left out.
struct ExchangeSelection {
    QStringList taken;
    int omitted = 0;
};

ExchangeSelection selectExchange(const QStringList &newestFirst, qint64 requestLinesSize) {
    qint64 askedTotal = 0;
    qint64 otherTotal = requestLinesSize;
    ExchangeSelection selection;
    for (const QString &line : newestFirst) {
        if (line.startsWith(QLatin1String("You were asked: "))) {
            if (askedTotal + line.size() <= kAskedBudget) {
                askedTotal += line.size();
                selection.taken.append(line);
                continue;
            }
        } else if (otherTotal + line.size() <= kOtherBudget) {
            otherTotal += line.size();
            selection.taken.append(line);
            continue;
        }
        ++selection.omitted;
    }
    std::reverse(selection.taken.begin(), selection.taken.end());
    return selection;
}

// The compacted block's text, line by line.
QStringList blockLines(const PriorSummary &summary, const QStringList &readLines, const QStringList &ledgerLines,
                       const ExchangeSelection &exchange) {
    QStringList lines{QString::fromUtf8(kBlockHeader)};
    if (!summary.originalLine.isEmpty())
        lines.append(summary.originalLine);
    if (!summary.currentLine.isEmpty())
        lines.append(summary.currentLine);
    lines += readLines;
    lines += ledgerLines;
    if (exchange.omitted > 0) {
        lines.append(QStringLiteral("\u2026(") + QString::number(exchange.omitted) +
                     QStringLiteral(" earlier exchange") + (exchange.omitted == 1 ? QString() : QStringLiteral("s")) +
                     QStringLiteral(" omitted)"));
    }
    lines += exchange.taken;
    lines.append(QString::fromUtf8(kNotReadAgainInstruction));
    lines.append(QString::fromUtf8(kDoneInstruction));
    return lines;
}

} // namespace

CompactionResult compactTranscript(const QVariantList &transcript, const QString &request, qint64 tailBudget,
                                   qint64 compactAbove) {
    CompactionResult unchanged{{}, transcript, 0};
    const TranscriptParts parts = splitOffSystem(transcript);
    const QList<qint64> sizes = messageSizes(parts.body);
    if (!outgrown(sizes, compactAbove))
        return unchanged;
    const int s = splitPoint(parts.body, sizes, tailBudget);
    if (s <= 0)
        return unchanged;
    const QVariantList folded = parts.body.mid(0, s);

    PriorSummary summary = earlierBlocks(folded);
    const QStringList ledgerLines = ledger(summary.doneLines, folded);
    const FoldedReads reads = foldedReads(folded, parts.body);
    const QStringList readLines = readLinesOf(summary.readLines, reads);
    const QStringList exchange = exchangeNewestFirst(folded);
    settleRequestLines(summary, folded, request);
    const ExchangeSelection selection =
        selectExchange(exchange, summary.originalLine.size() + summary.currentLine.size());

    // The new transcript: the system messages, the replayed-history blocks, the
    // compacted block and the tail word for word.
    CompactionResult out;
    out.messages = parts.keptSystem;
    for (const QVariant &item : folded) {
        if (isEarlier(item.toMap()))
            out.messages.append(item);
    }
    const QStringList lines = blockLines(summary, readLines, ledgerLines, selection);
    out.messages.append(QVariantMap{{kRole, QStringLiteral("user")}, {kContent, lines.join(QLatin1Char('\n'))}});
    out.messages += parts.body.mid(s);
    out.foldedCount = folded.size();
    for (const QString &key : reads.keys)
        out.readNotes.insert(key, reads.notes.value(key).line);
    return out;
}

// ---- conversation history ---------------------------------------------------------------------

QString historyContentWithMedia(const QString &text, bool fromPerson, const QVariantList &attachments) {
    static const QRegularExpression anySpace(QStringLiteral("\\s"));
    static const QRegularExpression spaceRun(QStringLiteral("\\s+"));
    QStringList entries;
    for (const QVariant &item : attachments) {
        if (entries.size() >= 12)
            break;
        const QVariantMap a = item.toMap();
        const QString link = textForm(a.value(QStringLiteral("url")), kTranscriptDecimals).trimmed();
        if (!(link.startsWith(QLatin1String("http://")) || link.startsWith(QLatin1String("https://"))))
            continue;
        if (link.contains(anySpace) || isTrue(a.value(QStringLiteral("local_only"))) ||
            isTrue(a.value(QStringLiteral("expired"))))
            continue;
        QString kind = textForm(a.value(QStringLiteral("type")), kTranscriptDecimals).trimmed();
        if (kind.isEmpty())
            kind = QStringLiteral("file");
        QString title = textForm(a.value(QStringLiteral("title")), kTranscriptDecimals);
        title.replace(QLatin1Char('"'), QLatin1Char('\''));
        title.replace(spaceRun, QStringLiteral(" "));
        title = title.trimmed().left(80);
        if (title.isEmpty())
            title = QStringLiteral("attachment");
        entries.append(kind + QLatin1Char(' ') + quoted(title) + QLatin1Char(' ') + link);
    }
    const QString trimmed = text.trimmed();
    if (entries.isEmpty())
        return trimmed;
    const QString list = entries.join(QStringLiteral(", "));
    if (!trimmed.isEmpty()) {
        return trimmed + QStringLiteral("\n\n[") +
               (fromPerson ? QStringLiteral("Attached to this message") : QStringLiteral("Made in this reply")) +
               QStringLiteral(", still available by these links: ") + list + QLatin1Char(']');
    }
    return (fromPerson ? QStringLiteral("[Sent ") : QStringLiteral("[Made ")) + list + QLatin1Char(']');
}

QVariantList stableHistoryWindow(const QVariantList &history, int keep, int step) {
    if (keep < 0 || step < 1)
        return history;
    const qint64 n = history.size();
    if (n <= qint64(keep) + step)
        return history;
    const qint64 start = qint64(step) * ((n - keep) / step);
    return history.mid(start);
}

QVariantMap earlierInThisConversation(const QVariantList &older) {
    QStringList person;
    QStringList replies;
    for (const QVariant &item : older) {
        const QVariantMap m = item.toMap();
        const QString text = textOf(m.value(kContent)).trimmed();
        if (text.isEmpty())
            continue;
        const QString role = roleOf(m);
        if (role == QLatin1String("user"))
            person.append(squash(text, 600));
        else if (role == QLatin1String("assistant"))
            replies.append(squash(text, 160));
    }

    // The first six of the person's messages always; then the newest while they fit.
    const int alwaysShown = std::min<int>(6, person.size());
    QList<bool> shown(person.size(), false);
    qint64 personTotal = 0;
    for (int i = 0; i < alwaysShown; ++i) {
        shown[i] = true;
        personTotal += person.at(i).size();
    }
    for (int i = person.size() - 1; i >= alwaysShown; --i) {
        if (personTotal + person.at(i).size() > 6000)
            break;
        personTotal += person.at(i).size();
        shown[i] = true;
    }
    const int notShown = static_cast<int>(std::count(shown.begin(), shown.end(), false));
    QStringList personLines;
    bool gapWritten = false;
    for (int i = 0; i < person.size(); ++i) {
        if (shown.at(i)) {
            personLines.append(QStringLiteral("- ") + person.at(i));
        } else if (!gapWritten) {
            gapWritten = true;
            personLines.append(
                QStringLiteral("\u2026(") + QString::number(notShown) +
                QStringLiteral(" of their messages from the middle of the conversation are left out here)"));
        }
    }

    QStringList shownReplies;
    qint64 replyTotal = 0;
    for (int i = replies.size() - 1; i >= 0; --i) {
        if (replyTotal + replies.at(i).size() > 2400)
            break;
        replyTotal += replies.at(i).size();
        shownReplies.prepend(replies.at(i));
    }

    QStringList lines{QString::fromUtf8(kEarlierPrefix) + QStringLiteral(": ") + QString::number(older.size()) +
                      QStringLiteral(" earlier messages are not shown in full any more.")};
    if (!personLines.isEmpty()) {
        lines.append(QStringLiteral("What the person told you then, in their own words. Any rule, fact, name, number "
                                    "or decision in it still stands:"));
        lines += personLines;
    }
    if (!shownReplies.isEmpty()) {
        lines.append(QStringLiteral("What you said and did then, in short (oldest first):"));
        const int left = replies.size() - shownReplies.size();
        if (left > 0)
            lines.append(QStringLiteral("\u2026(") + QString::number(left) +
                         QStringLiteral(" earlier replies left out)"));
        for (const QString &reply : shownReplies)
            lines.append(QStringLiteral("- ") + reply);
    }
    return QVariantMap{{kRole, QStringLiteral("user")}, {kContent, lines.join(QLatin1Char('\n'))}};
}

QVariantList replayedHistory(const QVariantList &history, int keep, int step) {
    const QVariantList window = stableHistoryWindow(history, keep, step);
    if (window.size() == history.size())
        return history;
    QVariantList out{earlierInThisConversation(history.mid(0, history.size() - window.size()))};
    out += window;
    return out;
}

} // namespace qm
