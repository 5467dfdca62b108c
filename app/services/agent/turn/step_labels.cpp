#include "services/agent/turn/step_labels.h"
#include "models/agent/search_agent_stream_readers.h"

#include "foundation/values.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/memory/agent_memory.h"
#include "services/agent/tools/tool_names.h"
#include "services/ai/video_delivery.h"
#include "services/browser/linkedin_sponsor_browser.h"

#include <QRegularExpression>
#include <QStringList>

namespace qm {

namespace {

using events::isFalse;
using events::isTrue;

bool present(const QVariantMap &m, const char *key) { return !isNull(m.value(QLatin1String(key))); }

QString text(const QVariantMap &m, const char *key) {
    return textForm(m.value(QLatin1String(key)), memory::kTranscriptDecimals);
}
QString trimmedText(const QVariantMap &m, const char *key) { return text(m, key).trimmed(); }
// The value's text, or fallback when absent.
QString textOr(const QVariantMap &m, const char *key, const QString &fallback) {
    return present(m, key) ? text(m, key) : fallback;
}

QString indent(const QString &block) {
    QStringList lines = block.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(QStringLiteral("  "));
    return lines.join(QLatin1Char('\n'));
}

QString clipIndent(const QString &block, int max) { return indent(StepLabels::clip(block, max)); }

bool isNumberAbove0(const QVariant &v) {
    const auto d = toDouble(v);
    return d && *d > 0 && v.typeId() != QMetaType::QString;
}

// "1 entry", "7 entries": a count with its noun.
QString counted(qint64 n, const char *one, const char *many) {
    return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(n == 1 ? one : many);
}

QString matchesWord(qint64 n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" match") : QStringLiteral(" matches"));
}

const QHash<QString, QString> &labels() {
    static const QHash<QString, QString> table{
        {QStringLiteral("bash"), QStringLiteral("Bash")},
        {QStringLiteral("python"), QStringLiteral("Python")},
        {QStringLiteral("read"), QStringLiteral("Read")},
        {QStringLiteral("write"), QStringLiteral("Write")},
        {QStringLiteral("edit"), QStringLiteral("Edit")},
        {QStringLiteral("glob"), QStringLiteral("Glob")},
        {QStringLiteral("grep"), QStringLiteral("Grep")},
        {QStringLiteral("list_dir"), QStringLiteral("List")},
        {QStringLiteral("file_op"), QStringLiteral("Files")},
        {QStringLiteral("workspace_info"), QStringLiteral("Workspace")},
        {QStringLiteral("web_search"), QStringLiteral("Search")},
        {QStringLiteral("fetch_page"), QStringLiteral("Fetch")},
        {QStringLiteral("browse"), QStringLiteral("Browser")},
        {QStringLiteral("open_editor"), QStringLiteral("Open editor")},
        {QStringLiteral("ask_editor"), QStringLiteral("Editor")},
        {QStringLiteral("check_editor"), QStringLiteral("Checking")},
        {QStringLiteral("stop_editor"), QStringLiteral("Stopping")},
        {QStringLiteral("manage_tasks"), QStringLiteral("Plan")},
        {QStringLiteral("task"), QStringLiteral("Sub-agent")},
        {QStringLiteral("code"), QStringLiteral("Coding")},
        {QStringLiteral("delegate"), QString()},
        {QStringLiteral("mcp_call"), QStringLiteral("MCP")},
        {QStringLiteral("mcp_tools"), QStringLiteral("MCP tools")},
        {QStringLiteral("read_skill"), QStringLiteral("Skill")},
        {QStringLiteral("list_blocks"), QStringLiteral("Blocks")},
        {QStringLiteral("save_block"), QStringLiteral("Save block")},
        {QStringLiteral("render_composition"), QStringLiteral("Render")},
        {QStringLiteral("export_project"), QStringLiteral("Export")},
        {QStringLiteral("hyperframes_add"), QStringLiteral("Install block")},
        {QStringLiteral("record_app_demo"), QStringLiteral("Record demo")},
        {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
        {QStringLiteral("draft_post"), QStringLiteral("Drafting post")},
        {QStringLiteral("ads_management"), QStringLiteral("Ads")},
        {QStringLiteral("linkedin_sponsor_browser"), QStringLiteral("LinkedIn")},
    };
    return table;
}

QString adsSubject(const QString &action) {
    static const QHash<QString, QString> table{
        {QStringLiteral("status"), QStringLiteral("your ad accounts")},
        {QStringLiteral("account"), QStringLiteral("your ad accounts")},
        {QStringLiteral("connect"), QStringLiteral("your ad accounts")},
        {QStringLiteral("list_campaigns"), QStringLiteral("your campaigns")},
        {QStringLiteral("list_adsets"), QStringLiteral("your campaigns")},
        {QStringLiteral("list_ads"), QStringLiteral("your campaigns")},
        {QStringLiteral("list_posts"), QStringLiteral("your posts")},
        {QStringLiteral("get_report"), QStringLiteral("results")},
        {QStringLiteral("results"), QStringLiteral("results")},
        {QStringLiteral("promote_media"), QStringLiteral("a new ad")},
        {QStringLiteral("confirm_personal_post"), QStringLiteral("checking your ad")},
        {QStringLiteral("pause_campaign"), QStringLiteral("pausing")},
        {QStringLiteral("set_budget"), QStringLiteral("the budget")},
        {QStringLiteral("activate_campaign"), QStringLiteral("starting the ad")},
        {QStringLiteral("preview_ad"), QStringLiteral("checking the plan")},
        {QStringLiteral("search_locations"), QStringLiteral("places")},
    };
    return table.value(action);
}

QString rawSubject(const QString &tool, const QVariantMap &in) {
    auto t = [&in](const char *key) { return trimmedText(in, key); };
    if (tool == tools::kBash)
        return t("command");
    if (tool == tools::kPython)
        return t("code").section(QLatin1Char('\n'), 0, 0);
    if (tool == tools::kRead || tool == tools::kWrite || tool == tools::kEdit || tool == tools::kListDir)
        return StepLabels::shortPath(t("path"));
    if (tool == tools::kGlob)
        return t("pattern");
    if (tool == tools::kGrep)
        return t("query") +
               (t("path").isEmpty() ? QString() : QStringLiteral(" in ") + StepLabels::shortPath(t("path")));
    if (tool == tools::kWebSearch)
        return t("query");
    if (tool == tools::kFetchPage)
        return t("url");
    if (tool == tools::kOpenEditor)
        return t("editor");
    if (tool == tools::kAskEditor)
        return (t("editor") + QStringLiteral(" \u00b7 ") + StepLabels::shortPath(t("message"))).trimmed();
    if (tool == tools::kCheckEditor || tool == tools::kStopEditor)
        return t("job_id");
    if (tool == tools::kBrowse)
        return t("task");
    if (tool == tools::kMcpCall)
        return t("app") + QStringLiteral(" \u00b7 ") + t("tool");
    if (tool == tools::kReadSkill)
        return t("name");
    if (tool == tools::kTask)
        return (t("action") + QLatin1Char(' ') + t("app")).trimmed();
    if (tool == tools::kCode)
        return t("brief").isEmpty() ? t("project") : t("brief");
    if (tool == tools::kNotifyUser)
        return t("body").isEmpty() ? t("title") : t("body");
    if (tool == tools::kSaveBlock || tool == tools::kRenderComposition || tool == tools::kExportProject ||
        tool == tools::kHyperframesAdd)
        return t("name");
    if (tool == tools::kDraftPost) {
        const QVariant platforms = in.value(QStringLiteral("platforms"));
        if (!isList(platforms))
            return {};
        QStringList items;
        for (const QVariant &p : platforms.toList())
            items.append(textForm(p, memory::kTranscriptDecimals));
        return items.join(QStringLiteral(", ")).trimmed();
    }
    if (tool == tools::kWhatsApp) {
        QStringList parts;
        if (!t("action").isEmpty())
            parts.append(t("action"));
        const QString where = t("chat").isEmpty() ? t("query") : t("chat");
        if (!where.isEmpty())
            parts.append(where);
        return parts.join(QStringLiteral(" \u00b7 "));
    }
    if (tool == tools::kAdsManagement)
        return adsSubject(t("action"));
    if (tool == tools::kLinkedInSponsorBrowser)
        return LinkedInSponsorBrowser::stepSubject(t("step"));
    return {};
}

QString matchEntry(const QVariant &entry) {
    if (!isMap(entry))
        return textForm(entry, memory::kTranscriptDecimals);
    const QVariantMap m = entry.toMap();
    const QString where = present(m, "relative") ? text(m, "relative") : text(m, "path");
    if (present(m, "line"))
        return where + QLatin1Char(':') + text(m, "line") + QStringLiteral(": ") + text(m, "text");
    if (present(m, "relative") || present(m, "path"))
        return where;
    return textForm(entry, memory::kTranscriptDecimals);
}

} // namespace

QString StepLabels::label(const QString &tool) { return labels().value(tool, tool); }

QString StepLabels::shortPath(const QString &path) {
    if (path.isEmpty())
        return {};
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList parts = path.split(separators);
    if (parts.size() > 3)
        return QStringLiteral("\u2026/") + parts.mid(parts.size() - 3).join(QLatin1Char('/'));
    return path;
}

QString StepLabels::subject(const QString &tool, const QVariantMap &input) {
    const QString s = rawSubject(tool, input);
    return s.size() > 120 ? s.left(120) + QStringLiteral("\u2026") : s;
}

QString StepLabels::summary(const QString &tool, const QVariantMap &input) {
    const QString s = subject(tool, input);
    return s.isEmpty() ? label(tool) : label(tool) + QStringLiteral(" \u00b7 ") + s;
}

QString StepLabels::clip(const QString &text, int max) {
    if (text.size() <= max)
        return text;
    return text.left(max) + QStringLiteral("\n  ... ") + QString::number(text.size() - max) +
           QStringLiteral(" more characters");
}

QString StepLabels::encode(const QVariant &value) {
    if (isMap(value) && value.toMap().isEmpty())
        return QStringLiteral("{}");
    if (isList(value) && value.toList().isEmpty())
        return QStringLiteral("[]");
    if (isMap(value) || isList(value)) {
        // The JSON writer indents by four spaces; halve every line's indentation.
        QStringList lines = QString::fromUtf8(json::encode(value, true)).split(QLatin1Char('\n'));
        for (QString &line : lines) {
            int spaces = 0;
            while (spaces < line.size() && line.at(spaces) == QLatin1Char(' '))
                ++spaces;
            line = line.mid(spaces - spaces / 2);
        }
        return lines.join(QLatin1Char('\n'));
    }
    if (isNull(value))
        return QStringLiteral("null");
    const QByteArray encoded = json::encode(value);
    return encoded.isEmpty() ? value.toString() : QString::fromUtf8(encoded);
}

QString StepLabels::inBlock(const QString &tool, const QVariantMap &in) {
    if (tool == tools::kBash || tool == tools::kPython)
        return clipIndent(present(in, "command") ? text(in, "command") : text(in, "code"), 2000);
    if (tool == tools::kEdit) {
        QStringList lines;
        for (const QString &line : text(in, "old_string").split(QLatin1Char('\n')))
            lines.append(QStringLiteral("  - ") + line);
        for (const QString &line : text(in, "new_string").split(QLatin1Char('\n')))
            lines.append(QStringLiteral("  + ") + line);
        return lines.join(QLatin1Char('\n'));
    }
    if (tool == tools::kWrite)
        return clipIndent(text(in, "content"), 2000);
    if (tool == tools::kRead) {
        return QStringLiteral("  ") + text(in, "path") +
               (present(in, "offset") ? QStringLiteral("  (from line ") + text(in, "offset") + QLatin1Char(')')
                                      : QString());
    }
    if (tool == tools::kGrep) {
        return QStringLiteral("  ") + text(in, "query") + QStringLiteral("\n  in ") + text(in, "path") +
               (present(in, "pattern") ? QStringLiteral("  matching ") + text(in, "pattern") : QString());
    }
    if (tool == tools::kGlob)
        return QStringLiteral("  ") + text(in, "pattern") + QStringLiteral("\n  under ") + text(in, "path");
    if (tool == tools::kListDir)
        return QStringLiteral("  ") + text(in, "path");
    if (tool == tools::kWebSearch)
        return QStringLiteral("  ") + text(in, "query");
    if (tool == tools::kFetchPage)
        return QStringLiteral("  ") + text(in, "url");
    if (tool == tools::kBrowse)
        return clipIndent(text(in, "task"), 2000);
    if (tool == tools::kTask) {
        return QStringLiteral("  ") + text(in, "action") + QStringLiteral("  ") +
               (present(in, "brief") ? text(in, "brief") : text(in, "task_id"));
    }
    if (tool == tools::kCode) {
        QStringList lines;
        if (!trimmedText(in, "project").isEmpty())
            lines.append(QStringLiteral("  project: ") + text(in, "project"));
        if (!trimmedText(in, "brief").isEmpty())
            lines.append(QStringLiteral("  handed over: ") + text(in, "brief"));
        if (!trimmedText(in, "session").isEmpty())
            lines.append(QStringLiteral("  session: ") + text(in, "session"));
        return lines.join(QLatin1Char('\n'));
    }
    if (tool == tools::kManageTasks)
        return {};
    if (in.isEmpty())
        return {};
    return clipIndent(encode(in), 2000);
}

QString StepLabels::outBlock(const QString &tool, const std::optional<QVariantMap> &result) {
    if (!result)
        return {};
    const QVariantMap &r = *result;
    if (isFalse(r.value(QStringLiteral("success"))) && !present(r, "exitCode")) {
        const QString error = text(r, "error");
        return QStringLiteral("Failed\n") +
               clipIndent(error.isEmpty() ? QStringLiteral("no reason given") : error, 3000);
    }
    if (tool == tools::kBash || tool == tools::kPython) {
        QStringList lines{QStringLiteral("exit ") + textOr(r, "exitCode", QStringLiteral("?"))};
        const QString out = trimmedText(r, "stdout");
        const QString err = trimmedText(r, "stderr");
        if (!out.isEmpty())
            lines.append(clipIndent(out, 3000));
        if (!err.isEmpty())
            lines.append(QStringLiteral("stderr\n") + clipIndent(err, 3000));
        if (out.isEmpty() && err.isEmpty())
            lines.append(QStringLiteral("  (no output)"));
        return lines.join(QLatin1Char('\n'));
    }
    if (tool == tools::kRead)
        return clipIndent(text(r, "content"), 3000);
    if (tool == tools::kEdit) {
        return QStringLiteral("Replaced ") + textOr(r, "replaced", QStringLiteral("1")) + QStringLiteral(" at line ") +
               textOr(r, "first_line", QStringLiteral("?"));
    }
    if (tool == tools::kWrite)
        return QStringLiteral("Wrote ") + textOr(r, "bytes", QStringLiteral("?")) + QStringLiteral(" bytes");
    if (tool == tools::kGrep || tool == tools::kGlob) {
        const QVariantList matches = readList(r, "matches");
        const qint64 n = present(r, "count") ? readInt(r, "count") : matches.size();
        QString block = matchesWord(n);
        if (!matches.isEmpty()) {
            QStringList lines;
            for (const QVariant &entry : matches.mid(0, 25))
                lines.append(matchEntry(entry));
            block += QLatin1Char('\n') + clipIndent(lines.join(QLatin1Char('\n')), 3000);
        }
        return block;
    }
    if (tool == tools::kListDir) {
        QStringList lines;
        for (const QVariant &entry : readList(r, "entries").mid(0, 50)) {
            if (!isMap(entry) || !present(entry.toMap(), "name")) {
                lines.append(textForm(entry, memory::kTranscriptDecimals));
                continue;
            }
            const QVariantMap e = entry.toMap();
            lines.append(
                (text(e, "type") == QLatin1String("dir") ? QStringLiteral("[dir] ") : QStringLiteral("      ")) +
                text(e, "name"));
        }
        return clipIndent(lines.join(QLatin1Char('\n')), 3000);
    }
    if (tool == tools::kWebSearch) {
        QStringList entries;
        for (const QVariant &item : readList(r, "results").mid(0, 6)) {
            const QVariantMap e = item.toMap();
            entries.append(QStringLiteral("  ") + text(e, "title") + QStringLiteral("\n  ") +
                           (present(e, "link") ? text(e, "link") : text(e, "url")));
        }
        return entries.join(QStringLiteral("\n\n"));
    }
    if (tool == tools::kFetchPage)
        return clipIndent(present(r, "content") ? text(r, "content") : text(r, "text"), 3000);
    if (tool == tools::kCode || tool == tools::kTask) {
        QStringList lines;
        const QVariantList recent = readList(r, "recent");
        if (!recent.isEmpty()) {
            lines.append(QStringLiteral("  what it did:"));
            for (const QVariant &entry : recent)
                lines.append(QStringLiteral("    \u2022 ") + textForm(entry, memory::kTranscriptDecimals));
        }
        const QString came = trimmedText(r, "result");
        if (!came.isEmpty()) {
            if (!lines.isEmpty())
                lines.append(QString());
            lines.append(QStringLiteral("  came back with:"));
            for (const QString &line : clip(came, 2000).split(QLatin1Char('\n')))
                lines.append(QStringLiteral("    ") + line);
        }
        const QString problem = trimmedText(r, "error");
        if (!problem.isEmpty()) {
            if (!lines.isEmpty())
                lines.append(QString());
            lines.append(QStringLiteral("  problem: ") + problem);
        }
        return lines.join(QLatin1Char('\n'));
    }
    if (tool == tools::kManageTasks) {
        return QStringLiteral("  ") + text(r, "progress") +
               (present(r, "focus") ? QStringLiteral("  \u00b7  now: ") + text(r, "focus") : QString());
    }
    return clipIndent(encode(r), 3000);
}

QString StepLabels::firstLine(const QString &value) {
    const QString line = value.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return line.size() > 80 ? line.left(80) + QStringLiteral("\u2026") : line;
}

std::optional<QString> StepLabels::preview(const QString &tool, const std::optional<QVariantMap> &result) {
    if (result && isTrue(result->value(QStringLiteral("stopped_by_user"))))
        return isTrue(result->value(QStringLiteral("may_still_finish"))) ? TurnStopped::releasedStepWords()
                                                                         : TurnStopped::word();
    if (result && isTrue(result->value(QStringLiteral("not_run"))))
        return QStringLiteral("Skipped for your new message");
    if (!result)
        return std::nullopt;
    const QVariantMap &r = *result;
    if (isFalse(r.value(QStringLiteral("success")))) {
        if (!present(r, "exitCode")) {
            QString error = text(r, "error");
            if (error.isEmpty())
                error = QStringLiteral("failed");
            return error.size() > 200 ? error.left(200) + QStringLiteral("\u2026") : error;
        }
        const QString err = trimmedText(r, "stderr");
        return QStringLiteral("exit ") + text(r, "exitCode") +
               (err.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + firstLine(err));
    }
    if (tool == tools::kBash || tool == tools::kPython) {
        const QString out = trimmedText(r, "stdout");
        return QStringLiteral("exit ") + textOr(r, "exitCode", QStringLiteral("0")) +
               (out.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + firstLine(text(r, "stdout")));
    }
    if (tool == tools::kRead)
        return textOr(r, "total_lines", QStringLiteral("?")) + QStringLiteral(" lines");
    if (tool == tools::kCode) {
        QStringList parts;
        const QVariant summaryValue = r.value(QStringLiteral("summary"));
        const bool hasSummary = summaryValue.typeId() == QMetaType::QString && !summaryValue.toString().isEmpty();
        if (hasSummary)
            parts.append(summaryValue.toString());
        else if (isTrue(r.value(QStringLiteral("restarted"))))
            parts.append(QStringLiteral("restarted"));
        else
            parts.append(textOr(r, "state", QStringLiteral("started")));
        if (isNumberAbove0(r.value(QStringLiteral("processes_killed"))) && !present(r, "summary"))
            parts.append(text(r, "processes_killed") + QStringLiteral(" process(es) stopped"));
        if (isNumberAbove0(r.value(QStringLiteral("seconds"))))
            parts.append(text(r, "seconds") + QStringLiteral("s"));
        if (isNumberAbove0(r.value(QStringLiteral("approvals_refused"))))
            parts.append(text(r, "approvals_refused") + QStringLiteral(" refused"));
        return parts.join(QStringLiteral(" \u00b7 "));
    }
    if (tool == tools::kEdit) {
        return QStringLiteral("replaced ") + textOr(r, "replaced", QStringLiteral("1")) + QStringLiteral(" at line ") +
               textOr(r, "first_line", QStringLiteral("?"));
    }
    if (tool == tools::kWrite)
        return textOr(r, "bytes", QStringLiteral("?")) + QStringLiteral(" bytes");
    if (tool == tools::kGlob || tool == tools::kGrep) {
        return matchesWord(readInt(r, "count")) +
               (isTrue(r.value(QStringLiteral("truncated"))) ? QStringLiteral(" (truncated)") : QString());
    }
    if (tool == tools::kListDir)
        return counted(readInt(r, "count"), "entry", "entries");
    if (tool == tools::kWebSearch)
        return counted(readList(r, "results").size(), "result", "results");
    if (tool == tools::kFetchPage)
        return QString::number(text(r, "content").size()) + QStringLiteral(" chars");
    if (tool == tools::kTask) {
        if (present(r, "state"))
            return text(r, "state");
        return textOr(r, "task_id", QStringLiteral("started"));
    }
    if (tool == tools::kResearchBoard)
        return researchBoardOutcome(r);
    return std::nullopt;
}

std::optional<QString> StepLabels::researchBoardOutcome(const QVariantMap &result) {
    const QVariant data = result.value(QStringLiteral("data"));
    const QVariantMap r = isMap(data) ? data.toMap() : result;
    if (isTrue(r.value(QStringLiteral("needs_computer"))))
        return QStringLiteral("Not saved: no computer is on");
    const QString title = trimmedText(r, "title");
    const QString base =
        title.isEmpty() ? QStringLiteral("On the board") : QStringLiteral("On the board \u00b7 ") + title;
    const QString state = text(r, "state");
    if (state == QLatin1String("written"))
        return base;
    if (state == QLatin1String("writing"))
        return base + QStringLiteral(" (writing)");
    if (state == QLatin1String("waiting_for_open"))
        return QStringLiteral("Saved. It appears on the board when you open it.");
    const QString say = trimmedText(r, "say");
    if (!say.isEmpty())
        return firstLine(say);
    return std::nullopt;
}

std::optional<MediaGeneratedEvent> StepLabels::deliveredVideo(const std::optional<QVariantMap> &result) {
    const auto delivery = VideoDelivery::ofToolOutput(result);
    if (!delivery)
        return std::nullopt;
    MediaGeneratedEvent::Options options;
    if (!delivery->coverUrl.isEmpty())
        options.coverUrl = delivery->coverUrl;
    options.duration = delivery->durationSec;
    options.context = delivery->context();
    return MediaGeneratedEvent(delivery->title.isEmpty() ? QStringLiteral("Your video") : delivery->title,
                               QStringLiteral("video"), delivery->videoUrl, options);
}

std::optional<QString> StepLabels::stillArrivingAfter(const QString &tool, const QVariantMap &input,
                                                      const QVariantMap &result) {
    if (!isTrue(result.value(QStringLiteral("stopped_by_user"))) ||
        !isTrue(result.value(QStringLiteral("may_still_finish"))))
        return std::nullopt;
    return TurnStopped::stillArrivingOf({StartedTool(tool, input)});
}

qint64 StepOrdinals::ordinal(const QString &key) {
    const auto found = m_ordinals.constFind(key);
    if (found != m_ordinals.constEnd())
        return *found;
    const qint64 n = next();
    m_ordinals.insert(key, n);
    return n;
}

} // namespace qm
