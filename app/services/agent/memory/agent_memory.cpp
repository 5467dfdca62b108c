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

std::optional<QString> sideEffect(const QString &toolName, const QVariantMap &arguments, const QString &resultText) {
    static const QStringList notEffects{
        QStringLiteral("read"),           QStringLiteral("edit"),         QStringLiteral("write"),
        QStringLiteral("glob"),           QStringLiteral("grep"),         QStringLiteral("list_dir"),
        QStringLiteral("file_op"),        QStringLiteral("bash"),         QStringLiteral("python"),
        QStringLiteral("workspace_info"), QStringLiteral("manage_tasks"), QStringLiteral("task"),
        QStringLiteral("activity_run")};
    if (notEffects.contains(toolName))
        return std::nullopt;
    if (isBlank(resultText))
        return std::nullopt;
    const QVariantMap result = jsonMap(resultText);
    if (result.isEmpty() &&
        (resultText.contains(QLatin1String("\"success\":false")) ||
         resultText.contains(QLatin1String("\"ok\":false")) || resultText.contains(QLatin1String("\"error\""))))
        return std::nullopt;
    if (isFalse(result.value(QStringLiteral("success"))) || isFalse(result.value(QStringLiteral("ok"))) ||
        isTrue(result.value(QStringLiteral("not_run"))) || isTrue(result.value(QStringLiteral("stopped_by_user"))))
        return std::nullopt;
    if (!isTrue(result.value(QStringLiteral("success"))) &&
        !textForm(result.value(QStringLiteral("error")), kTranscriptDecimals).trimmed().isEmpty())
        return std::nullopt;
    if (isTrue(arguments.value(QStringLiteral("dry_run"))) || isTrue(result.value(QStringLiteral("dry_run"))))
        return std::nullopt;

    const QString action = textForm(arguments.value(QStringLiteral("action")), kTranscriptDecimals).trimmed();
    auto arg = [&arguments](const char *key) {
        return textForm(arguments.value(QLatin1String(key)), kTranscriptDecimals).trimmed();
    };

    auto pick = [&](const QStringList &keys, bool fromArgs = true) -> QString {
        QList<QVariant> sources{QVariant(result), result.value(QStringLiteral("data")),
                                result.value(QStringLiteral("result")), result.value(QStringLiteral("block"))};
        if (fromArgs)
            sources.append(QVariant(arguments));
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
            const auto m = raw.match(resultText);
            if (m.hasMatch())
                return m.captured(1);
        }
        return {};
    };
    auto joined = [](const QStringList &parts) {
        QStringList kept;
        for (const QString &p : parts) {
            if (!isBlank(p))
                kept.append(p.trimmed());
        }
        return kept.join(QStringLiteral(", "));
    };
    static const QStringList media{QStringLiteral("url"),       QStringLiteral("image_url"),
                                   QStringLiteral("imageUrl"),  QStringLiteral("audio_url"),
                                   QStringLiteral("video_url"), QStringLiteral("media_url"),
                                   QStringLiteral("post_url"),  QStringLiteral("live_url")};

    if (toolName == tools::kDraftPost) {
        QString platforms;
        const QVariant p = arguments.value(QStringLiteral("platforms"));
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
        const QString first = (arg("draft_id").isEmpty() ? QStringLiteral("made") : QStringLiteral("updated")) +
                              QStringLiteral(" post draft ") +
                              pick({QStringLiteral("draft_id"), QStringLiteral("draftId"), QStringLiteral("id")});
        return joined(
            {first, platforms.isEmpty() ? QString() : QStringLiteral("for ") + platforms,
             arg("scheduled_time").isEmpty() ? QString() : QStringLiteral("scheduled ") + arg("scheduled_time"),
             arg("image_url").isEmpty() ? QString() : QStringLiteral("picture ") + arg("image_url")});
    }
    if (toolName == tools::kImageGeneration)
        return (QStringLiteral("made a picture ") + pick(media, false)).trimmed();
    if (toolName == tools::kMusicGeneration) {
        QString what = pick(media, false);
        if (what.isEmpty())
            what = pick({QStringLiteral("execution_id")}, false);
        return (QStringLiteral("started a song ") + what).trimmed();
    }
    if (toolName == QLatin1String("video_generation"))
        return (QStringLiteral("made a video ") + pick(media, false)).trimmed();
    if (toolName == tools::kPublish) {
        return joined({QStringLiteral("publish ") + action + QStringLiteral(" project ") + arg("project_id"),
                       isTrue(result.value(QStringLiteral("awaiting_approval")))
                           ? QStringLiteral("waiting for their approval")
                           : QString(),
                       pick(media, false)});
    }
    if (toolName == tools::kSocialPostBrowser) {
        const QString platform = arg("platform");
        return joined({QStringLiteral("posted on ") + (platform.isEmpty() ? QStringLiteral("?") : platform),
                       arg("draft_id").isEmpty() ? QString() : QStringLiteral("draft ") + arg("draft_id"),
                       pick(media, false)});
    }
    if (toolName == tools::kWhatsApp) {
        if (action != QLatin1String("send"))
            return std::nullopt;
        const QString chat = arg("chat");
        const bool waiting = isTrue(result.value(QStringLiteral("waiting_for_approval"))) ||
                             isTrue(result.value(QStringLiteral("awaiting_approval")));
        return joined({QStringLiteral("WhatsApp message to ") + (chat.isEmpty() ? QStringLiteral("?") : chat),
                       waiting ? QStringLiteral("waiting for their tap") : QString()});
    }
    if (toolName == tools::kNotifyUser) {
        QString said = arg("message");
        if (said.isEmpty())
            said = arg("text");
        if (said.isEmpty())
            said = arg("title");
        return QStringLiteral("told the person: ") + squash(said, 90);
    }
    if (toolName == tools::kAskEditor) {
        return joined({QStringLiteral("handed work to the ") + arg("editor") + QStringLiteral(" editor"),
                       pick({QStringLiteral("doc_id"), QStringLiteral("docId"), QStringLiteral("job_id"),
                             QStringLiteral("jobId")})});
    }
    static const QStringList madeThings{QStringLiteral("story_create"),     QStringLiteral("story_publish"),
                                        QStringLiteral("story_update"),     QStringLiteral("story_redraw_picture"),
                                        QStringLiteral("customize_avatar"), QStringLiteral("save_block"),
                                        QStringLiteral("export_project"),   QStringLiteral("render_composition"),
                                        QStringLiteral("record_app_demo")};
    if (madeThings.contains(toolName)) {
        return joined({toolName, pick({QStringLiteral("id"), QStringLiteral("story_id"), QStringLiteral("doc_id"),
                                       QStringLiteral("url"), QStringLiteral("path")},
                                      false)});
    }
    if (toolName == tools::kMcpCall) {
        static const QRegularExpression writePart(QStringLiteral("_(create|update|write|add|send|post|delete|set)"),
                                                  QRegularExpression::CaseInsensitiveOption);
        const QString tool = arg("tool");
        if (!isWriteVerb(tool) && !writePart.match(tool).hasMatch())
            return std::nullopt;
        return QStringLiteral("ran ") + arg("app") + QLatin1Char(' ') + tool;
    }
    if (!isWriteVerb(action))
        return std::nullopt;
    QStringList parts{
        toolName + QLatin1Char(' ') + action,
        pick({QStringLiteral("id"), QStringLiteral("loop_id"), QStringLiteral("card_id"), QStringLiteral("doc_id"),
              QStringLiteral("board_id"), QStringLiteral("boardId"), QStringLiteral("sheet_id"),
              QStringLiteral("sheetId"), QStringLiteral("row_id"), QStringLiteral("rowId")})};
    if (toolName == tools::kLoops && !arg("text").isEmpty())
        parts.append(quoted(squash(arg("text"), 60)));
    return joined(parts);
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

CompactionResult compactTranscript(const QVariantList &transcript, const QString &request, qint64 tailBudget,
                                   qint64 compactAbove) {
    CompactionResult unchanged{{}, transcript, 0};

    // 1. When to compact.
    int lastPlan = -1;
    for (int i = 0; i < transcript.size(); ++i) {
        if (isTrue(transcript.at(i).toMap().value(QStringLiteral("_qmPlan"))))
            lastPlan = i;
    }
    QVariantList keptSystem;
    QVariantList body;
    for (int i = 0; i < transcript.size(); ++i) {
        const QVariantMap m = transcript.at(i).toMap();
        if (roleOf(m) == QLatin1String("system")) {
            if (isTrue(m.value(QStringLiteral("_qmPlan"))) && i != lastPlan)
                continue;
            keptSystem.append(transcript.at(i));
        } else {
            body.append(transcript.at(i));
        }
    }
    const int n = body.size();
    QList<qint64> sizes;
    sizes.reserve(n);
    qint64 total = 0;
    for (const QVariant &m : body) {
        sizes.append(sizeOf(m.toMap()));
        total += sizes.last();
    }
    if (total <= compactAbove && n <= kMaxBodyMessages)
        return unchanged;

    // 2. The split point.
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
    if (s <= 0)
        return unchanged;
    const QVariantList folded = body.mid(0, s);

    // 3. Earlier blocks.
    QString originalLine;
    QString currentLine;
    QStringList doneLines;
    QStringList earlierReadLines;
    for (const QVariant &item : folded) {
        if (auto prior = priorSummary(item.toMap())) {
            doneLines += prior->doneLines;
            earlierReadLines += prior->readLines;
            if (!prior->originalLine.isEmpty())
                originalLine = prior->originalLine;
            if (!prior->currentLine.isEmpty())
                currentLine = prior->currentLine;
        }
    }

    // 4. Ledger.
    const QStringList ledgerLines = ledger(doneLines, folded);

    // 5. Read notes, in the order of their first read.
    QStringList noteKeys;
    QHash<QString, ReadNote> notes;
    for (int i = 0; i < folded.size(); ++i) {
        const QVariantMap m = folded.at(i).toMap();
        if (!isCallingAssistant(m))
            continue;
        QString saidAfter;
        for (int j = i + 1; j < body.size(); ++j) {
            const QVariantMap next = body.at(j).toMap();
            if (roleOf(next) == QLatin1String("tool"))
                continue;
            const QVariant content = next.value(kContent);
            if (roleOf(next) == QLatin1String("assistant") &&
                (content.typeId() == QMetaType::QString || isList(content)))
                saidAfter = textOf(content);
            break;
        }
        for (const QVariant &call : toolCallsOf(m)) {
            if (!isMap(call))
                continue;
            const QString id = textForm(call.toMap().value(QStringLiteral("id")), kTranscriptDecimals);
            std::optional<QString> resultText;
            for (const QVariant &candidate : folded) {
                const QVariantMap c = candidate.toMap();
                if (roleOf(c) == QLatin1String("tool") &&
                    textForm(c.value(QStringLiteral("tool_call_id")), kTranscriptDecimals) == id) {
                    resultText = messageText(c);
                    break;
                }
            }
            if (!resultText)
                continue;
            if (auto note = readNote(call.toMap(), *resultText, saidAfter)) {
                if (!notes.contains(note->key))
                    noteKeys.append(note->key);
                notes.insert(note->key, *note);
            }
        }
    }
    QStringList readLines;
    for (const QString &line : earlierReadLines) {
        bool replaced = false;
        for (const QString &key : noteKeys) {
            const QString prefix = QStringLiteral("Read earlier: ") + notes.value(key).what;
            if (line.startsWith(prefix + QLatin1Char('.')) || line.startsWith(prefix + QLatin1Char(','))) {
                replaced = true;
                break;
            }
        }
        if (!replaced)
            readLines.append(line);
    }
    for (const QString &key : noteKeys)
        readLines.append(notes.value(key).line);
    if (readLines.size() > kMaxReadLines)
        readLines = readLines.mid(readLines.size() - kMaxReadLines);

    // 6. Exchange lines, newest first.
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
        const QString role = roleOf(m);
        const QString text = messageText(m);
        if (role == QLatin1String("user")) {
            if (!isBlank(text))
                exchange.append(QStringLiteral("You were asked: ") + squash(text, 600));
        } else if (role == QLatin1String("assistant")) {
            const QVariantList calls = toolCallsOf(m);
            if (!calls.isEmpty()) {
                QStringList names;
                for (const QVariant &call : calls) {
                    const QString name = callName(call);
                    names.append(name.isEmpty() ? QStringLiteral("?") : name);
                }
                exchange.append(QStringLiteral("You ran: ") + names.join(QStringLiteral(", ")));
            } else if (!isBlank(text)) {
                exchange.append(QStringLiteral("You replied: ") + squash(text, 160));
            }
        } else if (role == QLatin1String("tool")) {
            if (!isBlank(text)) {
                const bool failed =
                    text.contains(QLatin1String("\"success\":false")) || text.contains(QLatin1String("\"error\""));
                exchange.append(QStringLiteral("  \u2192 ") + squash(text, failed ? 260 : 140));
            }
        }
    }

    // 7. Request lines.
    const QString trimmedRequest = request.trimmed();
    if (originalLine.isEmpty()) {
        for (const QVariant &item : folded) {
            const QVariantMap m = item.toMap();
            if (roleOf(m) != QLatin1String("user") || isCompactedBlock(m) || isEarlier(m))
                continue;
            const QString text = messageText(m);
            if (isBlank(text))
                continue;
            originalLine = QStringLiteral("The original request: ") + squash(text, 320);
            break;
        }
    }
    if (originalLine.isEmpty() && !trimmedRequest.isEmpty())
        originalLine = QStringLiteral("The original request: ") + squash(request, 320);
    if (!trimmedRequest.isEmpty()) {
        const bool same = QStringLiteral("The original request: ") + squash(request, 320) == originalLine;
        currentLine = same ? QString() : QStringLiteral("The current request: ") + squash(request, 320);
    }

    // 8. Selection within the budgets.
    qint64 askedTotal = 0;
    qint64 otherTotal = originalLine.size() + currentLine.size();
    QStringList taken;
    int omitted = 0;
    for (const QString &line : exchange) {
        if (line.startsWith(QLatin1String("You were asked: "))) {
            if (askedTotal + line.size() <= kAskedBudget) {
                askedTotal += line.size();
                taken.append(line);
                continue;
            }
        } else if (otherTotal + line.size() <= kOtherBudget) {
            otherTotal += line.size();
            taken.append(line);
            continue;
        }
        ++omitted;
    }
    std::reverse(taken.begin(), taken.end());

    // 9. The block and the new transcript.
    QStringList lines{QString::fromUtf8(kBlockHeader)};
    if (!originalLine.isEmpty())
        lines.append(originalLine);
    if (!currentLine.isEmpty())
        lines.append(currentLine);
    lines += readLines;
    lines += ledgerLines;
    if (omitted > 0) {
        lines.append(QStringLiteral("\u2026(") + QString::number(omitted) + QStringLiteral(" earlier exchange") +
                     (omitted == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" omitted)"));
    }
    lines += taken;
    lines.append(QString::fromUtf8(kNotReadAgainInstruction));
    lines.append(QString::fromUtf8(kDoneInstruction));

    CompactionResult out;
    out.messages = keptSystem;
    for (const QVariant &item : folded) {
        if (isEarlier(item.toMap()))
            out.messages.append(item);
    }
    out.messages.append(QVariantMap{{kRole, QStringLiteral("user")}, {kContent, lines.join(QLatin1Char('\n'))}});
    out.messages += body.mid(s);
    out.foldedCount = folded.size();
    for (const QString &key : noteKeys)
        out.readNotes.insert(key, notes.value(key).line);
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
