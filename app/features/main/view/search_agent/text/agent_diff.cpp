#include "features/main/view/search_agent/text/agent_diff.h"

#include <QRegularExpression>
#include <QStringList>

namespace qm {

namespace {

QString trimmedLeft(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

QString trimmedRight(const QString &text) {
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    return text.left(n);
}

// The counter's value for a line, moving the counter on; a counter no hunk header
// has started (0) gives no number and stays 0.
std::optional<int> take(int &counter) {
    if (counter == 0)
        return std::nullopt;
    return counter++;
}

} // namespace

bool AgentDiffView::isDiffFence(const QString &info, const QString &content) {
    const QString word = info.trimmed().toLower();
    if (word == QLatin1String("diff") || word == QLatin1String("patch") || word == QLatin1String("udiff"))
        return true;
    if (!word.isEmpty())
        return false;
    return looksLikeDiff(content);
}

bool AgentDiffView::looksLikeDiff(const QString &text) {
    if (text.trimmed().isEmpty())
        return false;
    if (text.contains(QLatin1String("diff --git")))
        return true;
    static const QRegularExpression hunkStart(QStringLiteral("^@@ "), QRegularExpression::MultilineOption);
    if (hunkStart.match(text).hasMatch())
        return true;
    bool added = false;
    bool removed = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = trimmedLeft(raw);
        if (line.startsWith(QLatin1Char('+')) && !line.startsWith(QLatin1String("+++")))
            added = true;
        else if (line.startsWith(QLatin1Char('-')) && !line.startsWith(QLatin1String("---")))
            removed = true;
        if (added && removed)
            return true;
    }
    return false;
}

QList<DiffLine> AgentDiffView::parse(const QString &text) {
    static const QRegularExpression hunk(QStringLiteral("^@@ -(\\d+)(?:,\\d+)? \\+(\\d+)(?:,\\d+)? @@(.*)$"));
    static const QStringList headers = {QStringLiteral("diff --git"),    QStringLiteral("index "),
                                        QStringLiteral("new file mode"), QStringLiteral("deleted file mode"),
                                        QStringLiteral("--- "),          QStringLiteral("+++ ")};
    QList<DiffLine> out;
    int oldCounter = 0;
    int newCounter = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString r = trimmedRight(raw);
        const QString t = trimmedLeft(r);
        if (const auto m = hunk.match(t); m.hasMatch()) {
            bool ok = false;
            oldCounter = m.captured(1).toInt(&ok);
            if (!ok)
                oldCounter = 0;
            newCounter = m.captured(2).toInt(&ok);
            if (!ok)
                newCounter = 0;
            out.append({DiffKind::hunk, t, std::nullopt, std::nullopt});
            continue;
        }
        if (std::any_of(headers.begin(), headers.end(), [&](const QString &h) { return t.startsWith(h); }))
            continue;
        if (t.startsWith(QLatin1Char('+'))) {
            out.append({DiffKind::added, t.mid(1), std::nullopt, take(newCounter)});
        } else if (t.startsWith(QLatin1Char('-'))) {
            out.append({DiffKind::removed, t.mid(1), take(oldCounter), std::nullopt});
        } else {
            if (r.trimmed().isEmpty() && out.isEmpty())
                continue;
            const QString body = r.startsWith(QLatin1Char(' ')) ? r.mid(1) : r;
            const std::optional<int> oldLine = take(oldCounter);
            const std::optional<int> newLine = take(newCounter);
            out.append({DiffKind::context, body, oldLine, newLine});
        }
    }
    while (!out.isEmpty() && out.last().kind == DiffKind::context && out.last().text.trimmed().isEmpty())
        out.removeLast();
    return out;
}

std::optional<QString> AgentDiffView::pathFrom(const QString &text) {
    static const QRegularExpression git(QStringLiteral("^diff --git a/(\\S+) b/\\S+"),
                                        QRegularExpression::MultilineOption);
    static const QRegularExpression plus(QStringLiteral("^\\+\\+\\+ b/(\\S+)"), QRegularExpression::MultilineOption);
    if (const auto m = git.match(text); m.hasMatch())
        return m.captured(1);
    if (const auto m = plus.match(text); m.hasMatch())
        return m.captured(1);
    return std::nullopt;
}

int AgentDiffView::countOf(const QList<DiffLine> &lines, DiffKind kind) {
    return int(std::count_if(lines.begin(), lines.end(), [kind](const DiffLine &l) { return l.kind == kind; }));
}

DiffLinesModel::DiffLinesModel(QObject *parent) : QAbstractListModel(parent) {}

void DiffLinesModel::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    rebuild();
}

void DiffLinesModel::setMaxLines(int maxLines) {
    if (maxLines == m_maxLines)
        return;
    m_maxLines = maxLines;
    rebuild();
}

void DiffLinesModel::rebuild() {
    beginResetModel();
    m_lines = AgentDiffView::parse(m_text);
    m_shown = std::clamp<qsizetype>(m_maxLines, 0, m_lines.size());
    m_path = AgentDiffView::pathFrom(m_text).value_or(QString());
    m_added = AgentDiffView::countOf(m_lines, DiffKind::added);
    m_removed = AgentDiffView::countOf(m_lines, DiffKind::removed);
    m_digits = 2;
    for (qsizetype i = 0; i < m_shown; ++i) {
        const DiffLine &line = m_lines.at(i);
        const int number = line.newLine.value_or(line.oldLine.value_or(0));
        m_digits = std::max(m_digits, int(QString::number(number).size()));
    }
    endResetModel();
    Q_EMIT changed();
}

QString DiffLinesModel::hiddenNote() const {
    const int left = hidden();
    if (left <= 0)
        return {};
    return QString::fromUtf8("… ") + QString::number(left) + QStringLiteral(" more line") +
           (left == 1 ? QString() : QStringLiteral("s"));
}

int DiffLinesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_shown); }

QString DiffLinesModel::kindName(DiffKind kind) {
    switch (kind) {
    case DiffKind::hunk:
        return QStringLiteral("hunk");
    case DiffKind::added:
        return QStringLiteral("added");
    case DiffKind::removed:
        return QStringLiteral("removed");
    case DiffKind::context:
        break;
    }
    return QStringLiteral("context");
}

QVariant DiffLinesModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_shown)
        return {};
    const DiffLine &line = m_lines.at(index.row());
    switch (role) {
    case KindRole:
        return kindName(line.kind);
    case TextRole: {
        // Tabs take two spaces so that lines keep their shape without tab stops.
        QString text = line.text;
        return text.replace(QLatin1Char('\t'), QStringLiteral("  "));
    }
    case NumberRole: {
        const std::optional<int> number = line.newLine ? line.newLine : line.oldLine;
        return number ? QString::number(*number) : QString();
    }
    case SignRole:
        if (line.kind == DiffKind::added)
            return QStringLiteral("+");
        if (line.kind == DiffKind::removed)
            return QString(QChar(0x2212));
        return QStringLiteral(" ");
    default:
        return {};
    }
}

QHash<int, QByteArray> DiffLinesModel::roleNames() const {
    return {{KindRole, "kind"}, {TextRole, "lineText"}, {NumberRole, "number"}, {SignRole, "sign"}};
}

} // namespace qm
