#include "features/main/view/search_agent/text/agent_activity_summary.h"

#include "foundation/values.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace qm {

namespace {

using RX = QRegularExpression;

QString str(const QVariant &value) {
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

QVariantMap obj(const QVariant &value) {
    if (!isMap(value))
        return {};
    QVariantMap out;
    const QVariantMap map = mapOf(value);
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QString clip(const QString &text, int n) {
    if (text.size() <= n)
        return text;
    QString head = text.left(n - 1);
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    return head + QChar(0x2026);
}

bool isFiniteNumber(const QVariant &value) {
    if (!isNumber(value))
        return false;
    return isWholeNumber(value) || std::isfinite(value.toDouble());
}

QString num(const QVariant &value) {
    if (isWholeNumber(value))
        return QString::number(value.toLongLong());
    const double d = value.toDouble();
    if (std::isfinite(d) && d == std::floor(d) && (d == 0 || std::abs(d) < 1e15))
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

bool isWebUrl(const QString &text) {
    static const RX re(QStringLiteral("^https?://"), RX::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

QString hostOf(const QString &address) {
    const QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    QString host = url.host();
    const int port = url.port();
    const int defaultPort = url.scheme() == QLatin1String("https")  ? 443
                            : url.scheme() == QLatin1String("http") ? 80
                                                                    : -1;
    if (port != -1 && port != defaultPort)
        host += QLatin1Char(':') + QString::number(port);
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    return host;
}

const RX &looksLikeJson() {
    static const RX re(QStringLiteral("^\\s*[{\\[]"));
    return re;
}

QVariantMap resultOf(const QVariant &raw) {
    QVariant value = raw;
    if (raw.typeId() == QMetaType::QString && looksLikeJson().match(raw.toString()).hasMatch()) {
        if (const auto decoded = json::decode(raw.toString().toUtf8()))
            value = *decoded;
    }
    const QVariantMap outer = obj(value);
    for (const char *key : {"data", "result", "output"}) {
        const QVariantMap inner = obj(outer.value(QString::fromLatin1(key)));
        if (!inner.isEmpty() && !outer.contains(QStringLiteral("results")) &&
            !outer.contains(QStringLiteral("organic")) && !outer.contains(QStringLiteral("title"))) {
            QVariantMap merged = outer;
            for (auto it = inner.begin(); it != inner.end(); ++it)
                merged.insert(it.key(), it.value());
            return merged;
        }
    }
    return outer;
}

std::pair<QString, QString> splitWording(const QString &wording) {
    QString w = wording;
    const QString arrow = QString::fromUtf8("  \u2192  ");
    if (const qsizetype at = w.indexOf(arrow, 1); at >= 1)
        w = w.left(at);
    w = w.trimmed();
    const QString dot = QString::fromUtf8(" \u00B7 ");
    if (const qsizetype at = w.indexOf(dot, 1); at >= 1)
        return {w.left(at), w.mid(at + dot.size()).trimmed()};
    return {w, QString()};
}

const RX &uploadPrefix() {
    static const RX re(QStringLiteral("^\\d{10,}_(?:[0-9a-f]{8}_)?"));
    return re;
}

QString fileNameOf(const QString &reference) {
    if (reference.isEmpty())
        return {};
    static const RX hasScheme(QStringLiteral("^[a-z][a-z0-9+.-]*://"), RX::CaseInsensitiveOption);
    if (hasScheme.match(reference).hasMatch() || reference.startsWith(QLatin1Char('/')))
        return attachmentFileName(reference);
    static const RX separators(QStringLiteral("[\\\\/]"));
    const QString last = withoutUploadPrefix(reference.split(separators).last());
    return last.isEmpty() ? reference : last;
}

QString firstText(const QVariantMap &args, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QString value = str(args.value(QString::fromLatin1(key)));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString oneSpace(const QString &text) {
    static const RX spaces(QStringLiteral("\\s+"));
    return text.trimmed().replace(spaces, QStringLiteral(" "));
}

QString webAddressOf(const QVariantMap &args) {
    const QString url = str(args.value(QStringLiteral("url")));
    return url.isEmpty() ? str(args.value(QStringLiteral("link"))) : url;
}

QString searchQueryOf(const QVariantMap &args) {
    const QString q = str(args.value(QStringLiteral("query")));
    return q.isEmpty() ? str(args.value(QStringLiteral("q"))) : q;
}

struct VerbWords {
    const char *words;
    const char *one;
    const char *more;
};

VerbWords wordsOf(ActivityVerb verb) {
    switch (verb) {
    case ActivityVerb::page:
        return {"read ", "page", "pages"};
    case ActivityVerb::read:
        return {"read ", "file", "files"};
    case ActivityVerb::searched:
        return {"ran ", "search", "searches"};
    case ActivityVerb::generated:
        return {"generated ", "image", "images"};
    case ActivityVerb::music:
        return {"made ", "song", "songs"};
    case ActivityVerb::edited:
        return {"made ", "edit", "edits"};
    case ActivityVerb::published:
        return {"prepared ", "post", "posts"};
    case ActivityVerb::skill:
        return {"used ", "skill", "skills"};
    case ActivityVerb::used:
        break;
    }
    return {"used ", "tool", "tools"};
}

QString clause(ActivityVerb verb, int count) {
    const VerbWords w = wordsOf(verb);
    return QString::fromLatin1(w.words) + QString::number(count) + QLatin1Char(' ') +
           QString::fromLatin1(count == 1 ? w.one : w.more);
}

bool wordIn(const QString &name, const char *words) {
    const RX re(QStringLiteral("(^|_)(") + QString::fromLatin1(words) + QStringLiteral(")(_|$)"));
    return re.match(name).hasMatch();
}

const QHash<QString, QString> &pastTable() {
    static const QHash<QString, QString> table = [] {
        const QStringList keys = {
            "adding",      "adjusting",   "analysing",   "analyzing",  "applying",  "asking",      "attaching",
            "browsing",    "building",    "calculating", "calling",    "checking",  "choosing",    "clicking",
            "comparing",   "composing",   "connecting",  "converting", "copying",   "counting",    "creating",
            "customising", "customizing", "cutting",     "delegating", "deleting",  "downloading", "drafting",
            "editing",     "exporting",   "fetching",    "finding",    "finishing", "generating",  "getting",
            "handing",     "importing",   "inspecting",  "listening",  "listing",   "loading",     "looking",
            "making",      "managing",    "measuring",   "mixing",     "moving",    "navigating",  "noting",
            "opening",     "pausing",     "planning",    "posting",    "preparing", "pulling",     "reading",
            "recalling",   "recording",   "remembering", "removing",   "renaming",  "rendering",   "reordering",
            "replying",    "researching", "reviewing",   "running",    "saving",    "scheduling",  "scrolling",
            "searching",   "sending",     "setting",     "splitting",  "starting",  "stopping",    "studying",
            "summarising", "summarizing", "swapping",    "syncing",    "tagging",   "taking",      "transcribing",
            "translating", "trimming",    "typing",      "updating",   "uploading", "using",       "viewing",
            "waiting",     "watching",    "working",     "writing"};
        const QHash<QString, QString> irregular = {
            {"applying", "Applied"}, {"building", "Built"},   {"choosing", "Chose"},   {"copying", "Copied"},
            {"cutting", "Cut"},      {"finding", "Found"},    {"getting", "Got"},      {"making", "Made"},
            {"reading", "Read"},     {"replying", "Replied"}, {"running", "Ran"},      {"sending", "Sent"},
            {"setting", "Set"},      {"splitting", "Split"},  {"studying", "Studied"}, {"taking", "Took"},
            {"writing", "Wrote"}};
        QHash<QString, QString> out;
        for (const QString &key : keys) {
            if (irregular.contains(key)) {
                out.insert(key, irregular.value(key));
                continue;
            }
            QString past = key.left(key.size() - 3) + QStringLiteral("ed");
            past[0] = past[0].toUpper();
            out.insert(key, past);
        }
        return out;
    }();
    return table;
}

struct FieldLabel {
    RX pattern;
    QString label;
};

const QList<FieldLabel> &fieldLabels() {
    static const QList<FieldLabel> table = [] {
        const auto ci = RX::CaseInsensitiveOption;
        return QList<FieldLabel>{
            {RX(QStringLiteral("^(path|file|file_path|filepath|filename|file_name)$"), ci), QStringLiteral("File")},
            {RX(QStringLiteral("^(folder|dir|directory|cwd)$"), ci), QStringLiteral("Folder")},
            {RX(QStringLiteral("^(command|cmd)$"), ci), QStringLiteral("Command")},
            {RX(QStringLiteral("^(query|q|search|search_query)$"), ci), QStringLiteral("Query")},
            {RX(QStringLiteral("^(url|link|href)$"), ci), QStringLiteral("Link")},
            {RX(QStringLiteral("^(to|recipient|chat)$"), ci), QStringLiteral("To")},
            {RX(QStringLiteral("^(title|name|subject)$"), ci), QStringLiteral("Title")},
        };
    }();
    return table;
}

std::optional<double> stamp(const std::optional<double> &value) {
    if (value && std::isfinite(*value) && *value > 0)
        return value;
    return std::nullopt;
}

} // namespace

ActivityTool ActivityTool::fromMap(const QVariantMap &map) {
    return {stringText(map.value(QStringLiteral("name"))), stringText(map.value(QStringLiteral("status"))),
            map.value(QStringLiteral("args")), map.value(QStringLiteral("result")),
            stringText(map.value(QStringLiteral("label")))};
}

QString ActivitySummary::toString() const {
    return QStringLiteral("ActivitySummary(") + text + QStringLiteral(", failed: ") + QString::number(failed) +
           QStringLiteral(", total: ") + QString::number(total) + QLatin1Char(')');
}

QString StepLink::toString() const { return QStringLiteral("StepLink(") + label + QStringLiteral(", ") + url + ')'; }

StepKind stepKind(const QString &name) {
    static const RX webSearch(QStringLiteral("^(web_search|search_the_web|search_web|google_search)$"));
    static const RX webPage(QStringLiteral("^(read_page|read_url|fetch_url|fetch_page|web_fetch|browse_page)$"));
    static const RX file(QStringLiteral("^(read_file|read_document|read_pdf)$"));
    const QString n = name.toLower();
    if (webSearch.match(n).hasMatch())
        return StepKind::webSearch;
    if (webPage.match(n).hasMatch())
        return StepKind::webPage;
    if (file.match(n).hasMatch())
        return StepKind::file;
    return StepKind::other;
}

ActivityVerb classifyTool(const QString &name) {
    const QString n = name.toLower();
    if (stepKind(n) == StepKind::webPage)
        return ActivityVerb::page;
    if (wordIn(n, "skill|skills"))
        return ActivityVerb::skill;
    if (wordIn(n, "publish|upload"))
        return ActivityVerb::published;
    if (wordIn(n, "search|find|catalog|recall|lookup"))
        return ActivityVerb::searched;
    if (wordIn(n, "read|view|inspect|measure|get|history"))
        return ActivityVerb::read;
    if (wordIn(n, "generation|generate|compose|render|compile|build"))
        return wordIn(n, "music|song") ? ActivityVerb::music : ActivityVerb::generated;
    if (wordIn(n, "write|update|add|set|remove|delete|reorder|attach|trim|tag|edit|undo|redo|import|save"))
        return ActivityVerb::edited;
    return ActivityVerb::used;
}

QString withoutUploadPrefix(const QString &name) {
    QString out = name;
    return out.remove(uploadPrefix());
}

QString attachmentFileName(const QString &reference) {
    const QUrl base(QStringLiteral("https://files.invalid/"));
    const QUrl resolved = base.resolved(QUrl(reference));
    if (!resolved.isValid())
        return QStringLiteral("Document");
    const QString path = resolved.path(QUrl::FullyEncoded);
    const QString segment = path.section(QLatin1Char('/'), -1);
    const QByteArray decodedBytes = QByteArray::fromPercentEncoding(segment.toUtf8());
    const QString decoded = QString::fromUtf8(decodedBytes);
    const QString name = withoutUploadPrefix(decoded);
    return name.isEmpty() ? QStringLiteral("Document") : name;
}

std::pair<QString, QString> stepSubject(const ActivityTool &step, const QString &wording) {
    const QVariantMap args = obj(step.args);
    switch (stepKind(step.name)) {
    case StepKind::webSearch: {
        const QString query = searchQueryOf(args);
        if (query.isEmpty())
            return {};
        return {QLatin1Char('"') + clip(query, 80) + QLatin1Char('"'), query};
    }
    case StepKind::webPage: {
        const QString address = webAddressOf(args);
        QString display = str(resultOf(step.result).value(QStringLiteral("title")));
        if (display.isEmpty())
            display = hostOf(address);
        if (display.isEmpty())
            display = address;
        return {clip(display, 80), address};
    }
    case StepKind::file: {
        const QString reference = firstText(args, {"url", "path", "file_path", "file"});
        return {clip(fileNameOf(reference), 80), reference};
    }
    case StepKind::other:
        break;
    }
    const QString w = wording.isEmpty() ? step.label.trimmed() : wording;
    const QString tail = splitWording(w).second;
    if (!tail.isEmpty())
        return {clip(tail, 80), tail};
    const QString first =
        firstText(args, {"path", "file_path", "query", "command", "url", "chat", "name", "title", "id"});
    return {clip(first, 80), first};
}

QString pastTense(const QString &phrase) {
    const QString p = phrase.trimmed();
    if (p.compare(QLatin1String("publishing"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Prepared a post");
    qsizetype end = 0;
    while (end < p.size() && !p.at(end).isSpace())
        ++end;
    static const RX dots(QString::fromUtf8("[\u2026.]+$"));
    const QString word = p.left(end).toLower().remove(dots);
    const auto it = pastTable().constFind(word);
    if (it == pastTable().constEnd())
        return p;
    return *it + p.mid(end);
}

QString stepLine(const ActivityTool &step, const QString &wording) {
    const QString status = step.status.toLower();
    const bool settled = status != QLatin1String("pending") && status != QLatin1String("error") &&
                         status != QLatin1String("stopped") && status != QLatin1String("skipped");
    QString verb;
    switch (stepKind(step.name)) {
    case StepKind::webSearch:
        verb = settled ? QStringLiteral("Searched the web") : QStringLiteral("Searching the web");
        break;
    case StepKind::webPage:
    case StepKind::file:
        verb = settled ? QStringLiteral("Read") : QStringLiteral("Reading");
        break;
    case StepKind::other: {
        QString head = splitWording(wording.isEmpty() ? step.label.trimmed() : wording).first;
        if (head.isEmpty())
            head = QStringLiteral("Working");
        verb = settled ? pastTense(head) : head;
        break;
    }
    }
    const QString subject = stepSubject(step, wording).first;
    return subject.isEmpty() ? verb : verb + QString::fromUtf8(" \u00B7 ") + subject;
}

StepDetail stepDetail(const ActivityTool &step) {
    StepDetail detail;
    const QVariantMap args = obj(step.args);
    const QVariantMap result = resultOf(step.result);
    const bool failed = step.status.compare(QLatin1String("error"), Qt::CaseInsensitive) == 0;
    switch (stepKind(step.name)) {
    case StepKind::webSearch: {
        const QString query = searchQueryOf(args);
        if (!query.isEmpty())
            detail.lines.append(QLatin1Char('"') + clip(query, 200) + QLatin1Char('"'));
        QVariantList entries;
        if (isList(result.value(QStringLiteral("results"))))
            entries = listOf(result.value(QStringLiteral("results")));
        else if (isList(result.value(QStringLiteral("organic"))))
            entries = listOf(result.value(QStringLiteral("organic")));
        for (const QVariant &value : std::as_const(entries)) {
            if (detail.links.size() >= 8)
                break;
            const QVariantMap entry = obj(value);
            QString address = str(entry.value(QStringLiteral("url")));
            if (address.isEmpty())
                address = str(entry.value(QStringLiteral("link")));
            if (!isWebUrl(address))
                continue;
            QString label = str(entry.value(QStringLiteral("title")));
            if (label.isEmpty())
                label = str(entry.value(QStringLiteral("name")));
            if (label.isEmpty())
                label = hostOf(address);
            detail.links.append({clip(label, 120), address});
        }
        if (detail.links.isEmpty() && !failed)
            detail.lines.append(QStringLiteral("No results came back."));
        return detail;
    }
    case StepKind::webPage: {
        const QString address = webAddressOf(args);
        const QString title = str(result.value(QStringLiteral("title")));
        if (!title.isEmpty())
            detail.lines.append(clip(title, 200));
        if (isWebUrl(address)) {
            static const RX scheme(QStringLiteral("^https?://(www\\.)?"), RX::CaseInsensitiveOption);
            QString label = address;
            detail.links.append({clip(label.remove(scheme), 120), address});
        }
        return detail;
    }
    case StepKind::file: {
        const QString subject = stepSubject(step).first;
        double pages = 0;
        if (isNumber(result.value(QStringLiteral("pages"))))
            pages = result.value(QStringLiteral("pages")).toDouble();
        else if (isNumber(result.value(QStringLiteral("page_count"))))
            pages = result.value(QStringLiteral("page_count")).toDouble();
        else if (isNumber(result.value(QStringLiteral("pageCount"))))
            pages = result.value(QStringLiteral("pageCount")).toDouble();
        else if (isList(result.value(QStringLiteral("pages"))))
            pages = double(listOf(result.value(QStringLiteral("pages"))).size());
        if (!subject.isEmpty()) {
            QString line = subject;
            if (pages > 0)
                line += QString::fromUtf8(" \u00B7 ") + num(QVariant(pages)) + QLatin1Char(' ') +
                        (pages == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
            detail.lines.append(line);
        }
        return detail;
    }
    case StepKind::other:
        break;
    }
    QSet<QString> usedLabels;
    for (auto it = args.begin(); it != args.end(); ++it) {
        QString label;
        for (const FieldLabel &field : fieldLabels()) {
            if (field.pattern.match(it.key()).hasMatch()) {
                label = field.label;
                break;
            }
        }
        if (label.isEmpty() || usedLabels.contains(label))
            continue;
        usedLabels.insert(label);
        QString value;
        if (it.value().typeId() == QMetaType::QString)
            value = oneSpace(it.value().toString());
        else if (isFiniteNumber(it.value()) && it.value().typeId() != QMetaType::Bool)
            value = num(it.value());
        if (value.isEmpty())
            continue;
        detail.lines.append(label + QStringLiteral(": ") + clip(value, 160));
    }
    if (failed)
        return detail;
    for (const char *key : {"message", "summary", "result", "answer", "note", "text", "description"}) {
        const QVariant value = result.value(QString::fromLatin1(key));
        if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty()) {
            detail.lines.append(QStringLiteral("Result: ") + clip(oneSpace(value.toString()), 200));
            return detail;
        }
        if (isFiniteNumber(value) && value.typeId() != QMetaType::Bool) {
            detail.lines.append(QStringLiteral("Result: ") + num(value));
            return detail;
        }
    }
    for (const char *key :
         {"results", "items", "rows", "files", "posts", "messages", "chats", "skills", "tasks", "matches", "pages"}) {
        const QVariant value = result.value(QString::fromLatin1(key));
        if (!isList(value))
            continue;
        const qsizetype n = listOf(value).size();
        QString noun = QString::fromLatin1(key);
        if (n == 1)
            noun = noun == QLatin1String("matches") ? QStringLiteral("match") : noun.chopped(1);
        detail.lines.append(QString::number(n) + QLatin1Char(' ') + noun);
        return detail;
    }
    const QString raw = step.result.typeId() == QMetaType::QString ? step.result.toString() : QString();
    if (!raw.trimmed().isEmpty() && !looksLikeJson().match(raw).hasMatch()) {
        detail.lines.append(QStringLiteral("Result: ") + clip(oneSpace(raw), 200));
        return detail;
    }
    detail.lines.append(QStringLiteral("Done."));
    return detail;
}

bool didNotRun(const ActivityTool &step) {
    const QVariantMap result = resultOf(step.result);
    const QVariant declined = result.value(QStringLiteral("declined"));
    const QVariant awaiting = result.value(QStringLiteral("awaiting_approval"));
    return (declined.typeId() == QMetaType::Bool && declined.toBool()) ||
           isMap(result.value(QStringLiteral("needs_approval"))) ||
           (awaiting.typeId() == QMetaType::Bool && awaiting.toBool());
}

ActivitySummary summariseActivity(const QList<ActivityTool> &steps) {
    QList<ActivityTool> ran;
    for (const ActivityTool &step : steps) {
        if (!didNotRun(step))
            ran.append(step);
    }
    if (ran.isEmpty())
        return {};
    ActivitySummary summary;
    summary.total = int(ran.size());
    QMap<int, int> counts;
    QSet<QString> seen;
    for (const ActivityTool &step : std::as_const(ran)) {
        // A failed step did not read, search or make anything: it is told as failed.
        if (step.status.compare(QLatin1String("error"), Qt::CaseInsensitive) == 0) {
            ++summary.failed;
            continue;
        }
        const ActivityVerb verb = classifyTool(step.name);
        const QString key = stepSubject(step).second.toLower();
        if (!key.isEmpty()) {
            const QString pair = QString::number(int(verb)) + QLatin1Char('\n') + key;
            if (seen.contains(pair))
                continue;
            seen.insert(pair);
        }
        ++counts[int(verb)];
    }
    const QString failedClause = summary.failed == 0   ? QString()
                                 : summary.failed == 1 ? QStringLiteral("1 step failed")
                                                       : QStringLiteral("%1 steps failed").arg(summary.failed);
    if (counts.isEmpty()) {
        summary.text = failedClause;
        return summary;
    }
    if (counts.size() == 1 && counts.firstKey() == int(ActivityVerb::published) && counts.first() == 1 &&
        failedClause.isEmpty()) {
        summary.text = QStringLiteral("Prepared a post");
        return summary;
    }
    QStringList clauses;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        clauses.append(clause(ActivityVerb(it.key()), it.value()));
    QString text = clauses.mid(0, 3).join(QStringLiteral(", "));
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    if (clauses.size() > 3)
        text += QString::fromUtf8(", \u2026");
    if (!failedClause.isEmpty())
        text += QStringLiteral("; ") + failedClause;
    summary.text = text;
    return summary;
}

QString workClock(double ms) {
    const qint64 seconds = std::max<qint64>(1, qint64(std::llround(ms / 1000.0)));
    if (seconds < 60)
        return QString::number(seconds) + QLatin1Char('s');
    return QString::number(seconds / 60) + QStringLiteral("m ") +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0')) + QLatin1Char('s');
}

QString workSummaryText(const QList<ActivityTool> &steps, std::optional<double> wallMs) {
    const QString text = summariseActivity(steps).text;
    if (text.isEmpty())
        return {};
    if (!wallMs)
        return text;
    QString tail = text;
    tail[0] = tail[0].toLower();
    return QStringLiteral("Worked for ") + workClock(*wallMs) + QString::fromUtf8(" \u00B7 ") + tail;
}

std::optional<double> workedWallMs(const QList<StampedBlock> &blocks, int count) {
    const int used = std::clamp(count, 0, int(blocks.size()));
    std::optional<double> low;
    std::optional<double> high;
    for (int i = 0; i < used; ++i) {
        for (const auto &value : {stamp(blocks.at(i).startedAtMs), stamp(blocks.at(i).completedAtMs)}) {
            if (!value)
                continue;
            low = low ? std::min(*low, *value) : *value;
            high = high ? std::max(*high, *value) : *value;
        }
    }
    if (!high)
        return std::nullopt;
    std::optional<double> start;
    for (const StampedBlock &block : blocks) {
        if (const auto turnStart = stamp(block.turnStartMs)) {
            start = turnStart;
            break;
        }
    }
    if (!start)
        start = low;
    const double wall = *high - *start;
    if (wall > 0 && wall <= 3600000)
        return wall;
    return std::nullopt;
}

QString AgentStepWording::stepLine(const QVariantMap &step, const QString &wording) {
    return qm::stepLine(ActivityTool::fromMap(step), wording);
}

QVariantMap AgentStepWording::stepDetail(const QVariantMap &step) {
    const StepDetail detail = qm::stepDetail(ActivityTool::fromMap(step));
    QVariantList links;
    for (const StepLink &link : detail.links)
        links.append(QVariantMap{{QStringLiteral("label"), link.label}, {QStringLiteral("url"), link.url}});
    return {{QStringLiteral("lines"), detail.lines}, {QStringLiteral("links"), links}};
}

QString AgentStepWording::workSummaryText(const QVariantList &steps, double wallMs) {
    QList<ActivityTool> tools;
    for (const QVariant &step : steps)
        tools.append(ActivityTool::fromMap(mapOf(step)));
    return qm::workSummaryText(tools, wallMs > 0 ? std::optional<double>(wallMs) : std::nullopt);
}

} // namespace qm
