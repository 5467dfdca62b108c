#include "services/agent/loop/named_boards.h"

#include "foundation/values.h"
#include "services/agent/loop/website_tools.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace qm {

namespace {

const QSet<QString> &stopWords() {
    static const QSet<QString> words{"a",      "an",          "the",      "my",     "our",    "your",   "his",
                                     "her",    "their",       "its",      "this",   "that",   "these",  "those",
                                     "called", "named",       "board",    "boards", "sheet",  "sheets", "tab",
                                     "tabs",   "spreadsheet", "document", "doc",    "project"};
    return words;
}

const QSet<QString> &anotherWords() {
    static const QSet<QString> words{"new",   "another", "fresh", "separate",  "second", "different",
                                     "blank", "extra",   "copy",  "duplicate", "clone"};
    return words;
}

const QSet<QString> &skippedBeforeName() {
    static const QSet<QString> words{"my", "the", "our", "your", "this", "that", "board"};
    return words;
}

const QSet<QString> &prepositions() {
    static const QSet<QString> words{"on", "to", "in", "into", "onto"};
    return words;
}

const QHash<QChar, QChar> &accents() {
    static const QHash<QChar, QChar> table = [] {
        QHash<QChar, QChar> t;
        const auto add = [&t](const QString &from, QChar to) {
            for (const QChar c : from)
                t.insert(c, to);
        };
        add(QStringLiteral("\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u0101"), QLatin1Char('a'));
        add(QStringLiteral("\u00e7\u010d\u0107"), QLatin1Char('c'));
        add(QStringLiteral("\u00e8\u00e9\u00ea\u00eb\u0113\u011b"), QLatin1Char('e'));
        add(QStringLiteral("\u00ec\u00ed\u00ee\u00ef\u012b"), QLatin1Char('i'));
        add(QStringLiteral("\u00f1\u0144\u0148"), QLatin1Char('n'));
        add(QStringLiteral("\u00f2\u00f3\u00f4\u00f5\u00f6\u014d"), QLatin1Char('o'));
        add(QStringLiteral("\u00f9\u00fa\u00fb\u00fc\u016b\u016f"), QLatin1Char('u'));
        add(QStringLiteral("\u00fd\u00ff"), QLatin1Char('y'));
        add(QStringLiteral("\u0161\u015b"), QLatin1Char('s'));
        add(QStringLiteral("\u017e\u017a\u017c"), QLatin1Char('z'));
        add(QStringLiteral("\u0159"), QLatin1Char('r'));
        add(QStringLiteral("\u010f"), QLatin1Char('d'));
        add(QStringLiteral("\u0165"), QLatin1Char('t'));
        add(QStringLiteral("\u0142"), QLatin1Char('l'));
        return t;
    }();
    return table;
}

constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kUnicodeNoCase =
    QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption;

const QRegularExpression &wordPattern() {
    static const QRegularExpression p(QStringLiteral("[\\p{L}\\p{N}]+"), kUnicode);
    return p;
}

const QRegularExpression &possessive() {
    static const QRegularExpression p(QStringLiteral("['\u2019]s\\b"), kUnicode);
    return p;
}

const QRegularExpression &makesABoard() {
    static const QRegularExpression p(
        QStringLiteral("\\b(?:make|create|start|build|set\\s+up|give)\\s+(?:me\\s+|us\\s+)?an?\\s+(?:(?!(?:on|to|in|"
                       "into|onto|for|from|with|like|of)\\b)[\\p{L}\\p{N}]+\\s+){0,3}?(?:story)?boards?\\b"),
        kUnicodeNoCase);
    return p;
}

const QRegularExpression &somethingBoard() {
    static const QRegularExpression p(
        QStringLiteral("\\b(?!(?:a|an|the|my|our|your|his|her|their|its|this|that|new|another|fresh|separate|story|"
                       "one)\\b)[\\p{L}\\p{N}'\u2019]+\\s+boards?\\b"),
        kUnicodeNoCase);
    return p;
}

const QRegularExpression &ontoABoard() {
    static const QRegularExpression p(
        QStringLiteral("\\b(?:on|to|in|into|onto)\\s+(?:[\\p{L}\\p{N}'\u2019]+\\s+){0,5}?boards?\\b"), kUnicodeNoCase);
    return p;
}

QStringList folded(const QStringList &words) {
    QStringList out;
    out.reserve(words.size());
    for (const QString &w : words)
        out << NamedBoards::fold(w);
    return out;
}

NamedBoards::Lookup &lookupSlot() {
    static NamedBoards::Lookup slot;
    return slot;
}

QCoro::Task<QVariantMap> websiteLookup(QVariantMap arguments, QString conversationId) {
    WebsiteToolRequest request;
    request.tool = QStringLiteral("recall_recent_work");
    request.arguments = arguments;
    request.conversationId = conversationId;
    auto running = WebsiteTools::run(request);
    co_return co_await std::move(running);
}

} // namespace

QStringList NamedBoards::titleWords(const QString &text) {
    QString s = text.toLower();
    bool wide = false;
    for (const QChar c : s)
        wide = wide || c.unicode() > 127;
    if (wide) {
        for (QChar &c : s) {
            const auto found = accents().constFind(c);
            if (found != accents().constEnd())
                c = *found;
        }
    }
    s.remove(possessive());
    QStringList words;
    for (auto it = wordPattern().globalMatch(s); it.hasNext();)
        words << it.next().captured(0);
    return words;
}

QStringList NamedBoards::nameWords(const QString &text) {
    const QStringList all = titleWords(text);
    QStringList kept;
    for (const QString &w : all) {
        if (!stopWords().contains(w))
            kept << w;
    }
    return kept.isEmpty() ? all : kept;
}

QString NamedBoards::fold(const QString &word) {
    if (word.size() <= 3)
        return word;
    if (word.endsWith(QLatin1Char('s')) && !word.endsWith(QLatin1String("ss")))
        return word.chopped(1);
    return word;
}

std::optional<QString> NamedBoards::titleMatch(const QString &given, const QString &boardTitle) {
    const QStringList a = folded(nameWords(given));
    const QStringList b = folded(nameWords(boardTitle));
    if (a.isEmpty() || b.isEmpty())
        return std::nullopt;
    if (a.join(QLatin1Char(' ')) == b.join(QLatin1Char(' ')))
        return QStringLiteral("exact");
    const auto within = [](const QStringList &x, const QStringList &y) {
        for (const QString &w : x) {
            if (!y.contains(w))
                return false;
        }
        return x.size() >= 2 || 2 * x.size() >= y.size();
    };
    if (within(a, b) || within(b, a))
        return QStringLiteral("near");
    return std::nullopt;
}

bool NamedBoards::asksForNewBoard(const QString &text) {
    const QStringList f = folded(titleWords(text));
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (!anotherWords().contains(f[i]))
            continue;
        for (qsizetype k = i + 1; k < f.size() && k <= i + 4; ++k) {
            if (f[k] == QLatin1String("board"))
                return true;
        }
        if (i + 1 < f.size() && f[i + 1] == QLatin1String("one"))
            return true;
    }
    return false;
}

bool NamedBoards::mayNameABoard(const QString &text, const QString &title) {
    if (text.trimmed().isEmpty())
        return false;
    if (asksForNewBoard(text))
        return false;
    const bool makes = makesABoard().match(text).hasMatch();
    if (ontoABoard().match(text).hasMatch() && !makes)
        return true;
    if (!title.trimmed().isEmpty()) {
        const QStringList words = folded(titleWords(text));
        for (const QString &w : folded(nameWords(title))) {
            if (words.contains(w))
                return true;
        }
        return false;
    }
    return somethingBoard().match(text).hasMatch() && !makes;
}

QString NamedBoards::boardNameQuery(const QString &text) {
    const QStringList w = titleWords(text);
    for (qsizetype p = 1; p < w.size(); ++p) {
        if (w[p] != QLatin1String("board") && w[p] != QLatin1String("boards"))
            continue;
        QStringList collected;
        for (qsizetype q = p - 1; q >= 0; --q) {
            if (stopWords().contains(w[q]))
                break;
            collected.prepend(w[q]);
            if (collected.size() == 3)
                break;
        }
        if (!collected.isEmpty())
            return collected.join(QLatin1Char(' '));
    }
    return {};
}

std::optional<NamedBoards::NameHit> NamedBoards::findName(const QString &text, const QString &boardTitle) {
    const QStringList w = titleWords(text);
    const QStringList f = folded(w);
    const QStringList nameList = nameWords(text);
    const QSet<QString> s(nameList.cbegin(), nameList.cend());
    const QStringList n = folded(nameWords(boardTitle));
    if (n.isEmpty())
        return std::nullopt;
    const auto onto = [&](qsizetype p) {
        qsizetype k = p - 1;
        while (k >= 0 && skippedBeforeName().contains(w[k]))
            --k;
        return k >= 0 && prepositions().contains(w[k]);
    };
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (f[i] != n.first())
            continue;
        qsizetype matched = 1;
        for (qsizetype pos = i + 1; matched < n.size() && pos < f.size(); ++pos) {
            if (f[pos] == n[matched]) {
                ++matched;
                continue;
            }
            if (s.isEmpty() || s.contains(w[pos]))
                break; // another name word ends the attempt
        }
        if (matched < n.size())
            continue;
        if (n.size() > 1)
            return NameHit{int(n.size()), true, onto(i)};
        const bool besideBoard =
            (i > 0 && f[i - 1] == QLatin1String("board")) || (i + 1 < f.size() && f[i + 1] == QLatin1String("board"));
        if (besideBoard)
            return NameHit{1, true, onto(i)};
    }
    const QSet<QString> nameSet(n.cbegin(), n.cend());
    for (qsizetype j = 1; j < f.size(); ++j) {
        if (f[j] != QLatin1String("board"))
            continue;
        qsizetype b = j;
        while (b > 0 && nameSet.contains(f[b - 1]))
            --b;
        const qsizetype count = j - b;
        if (count < 1 || 2 * count < n.size())
            continue;
        qsizetype last = -1;
        bool inOrder = true;
        for (qsizetype k = b; k < j && inOrder; ++k) {
            const qsizetype at = n.indexOf(f[k], last + 1);
            inOrder = at > last;
            last = at;
        }
        if (inOrder)
            return NameHit{int(count), false, onto(b)};
    }
    return std::nullopt;
}

std::optional<BoardRow> NamedBoards::pickNamedBoard(const QList<BoardRow> &rows, const QString &text,
                                                    const QString &title) {
    if (text.trimmed().isEmpty() || asksForNewBoard(text))
        return std::nullopt;
    const bool makes = makesABoard().match(text).hasMatch();
    if (title.trimmed().isEmpty() && makes)
        return std::nullopt;
    double best = 0;
    QList<BoardRow> bestRows;
    for (const BoardRow &row : rows) {
        const QString rowTitle = row.title.trimmed().toLower();
        if (row.id.trimmed().isEmpty() || rowTitle.isEmpty() || rowTitle == QLatin1String("untitled board") ||
            rowTitle == QLatin1String("untitled"))
            continue;
        const std::optional<NameHit> hit = findName(text, row.title);
        if (!hit)
            continue;
        const bool keep =
            title.trimmed().isEmpty() || (hit->onto && !makes) || titleMatch(title, row.title).has_value();
        if (!keep)
            continue;
        const double score = hit->whole ? hit->words : hit->words - 0.5;
        if (score > best) {
            best = score;
            bestRows = {row};
        } else if (score == best) {
            bestRows << row;
        }
    }
    if (bestRows.size() == 1)
        return bestRows.first();
    return std::nullopt;
}

QCoro::Task<std::optional<BoardRow>> NamedBoards::resolveNamedBoard(QString conversationId, QString text,
                                                                    QString title) {
    try {
        if (!mayNameABoard(text, title))
            co_return std::nullopt;
        const QString query = boardNameQuery(text);
        if (query.isEmpty() && title.trimmed().isEmpty())
            co_return std::nullopt;
        QVariantMap arguments{{QStringLiteral("kind"), QStringLiteral("board")}, {QStringLiteral("limit"), 30}};
        if (!query.isEmpty())
            arguments.insert(QStringLiteral("query"), query);
        const Lookup lookup = lookupSlot() ? lookupSlot() : Lookup(websiteLookup);
        auto looking = lookup(arguments, conversationId);
        const QVariantMap answer = co_await std::move(looking);
        const QVariant success = answer.value(QStringLiteral("success"));
        if (success.typeId() == QMetaType::Bool && !success.toBool())
            co_return std::nullopt;
        QList<BoardRow> rows;
        for (const QVariant &item : listOf(answer.value(QStringLiteral("items")))) {
            if (!isMap(item))
                continue;
            const QVariantMap map = item.toMap();
            QString kind = textForm(map.value(QStringLiteral("kind")));
            if (isNull(map.value(QStringLiteral("kind"))))
                kind = QStringLiteral("board");
            const QString id = textForm(map.value(QStringLiteral("id"))).trimmed();
            if (kind != QLatin1String("board") || id.isEmpty())
                continue;
            rows << BoardRow{id, textForm(map.value(QStringLiteral("title")))};
        }
        co_return pickNamedBoard(rows, text, title);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> NamedBoards::reopenNamedBoard(QVariantMap &arguments, QString conversationId,
                                                                  QString words) {
    const QString editor = textForm(arguments.value(QStringLiteral("editor"))).trimmed().toLower();
    const QString docId = textForm(arguments.value(QStringLiteral("doc_id"))).trimmed();
    const QString title = textForm(arguments.value(QStringLiteral("title"))).trimmed();
    if (editor != QLatin1String("board") || !docId.isEmpty() || title.isEmpty() || words.trimmed().isEmpty())
        co_return std::nullopt;
    auto resolving = resolveNamedBoard(conversationId, words, title);
    const std::optional<BoardRow> board = co_await std::move(resolving);
    if (!board)
        co_return std::nullopt;
    arguments.remove(QStringLiteral("title"));
    arguments.remove(QStringLiteral("new_document"));
    arguments.insert(QStringLiteral("doc_id"), board->id);
    co_return QStringLiteral("You named \"") + board->title +
        QStringLiteral("\", so this opened that board instead of making a new one.");
}

QString NamedBoards::boardNamingWords(const QString &request, const RunContext &ctx) {
    if (const auto card = ctx.get<CardRunWords>()) {
        if (!card->text.trimmed().isEmpty())
            return card->text;
    }
    return request;
}

void NamedBoards::setLookup(Lookup lookup) { lookupSlot() = std::move(lookup); }

QCoro::Task<QVariantMap> NamedBoards::lookupTool(QVariantMap arguments, QString conversationId, QString request,
                                                 RunContext ctx) {
    QString words = textForm(arguments.value(QStringLiteral("words")));
    if (words.trimmed().isEmpty())
        words = boardNamingWords(request, ctx);
    const QString title = textForm(arguments.value(QStringLiteral("title")));
    auto resolving = resolveNamedBoard(conversationId, words, title);
    const std::optional<BoardRow> board = co_await std::move(resolving);
    QVariantMap out{{QStringLiteral("success"), true}};
    if (board)
        out.insert(QStringLiteral("board"),
                   QVariantMap{{QStringLiteral("id"), board->id}, {QStringLiteral("title"), board->title}});
    else
        out.insert(QStringLiteral("board"), QVariant());
    co_return out;
}

} // namespace qm
