#include "features/loops/model/board/boards.h"

#include "features/loops/model/activity_contract.h"
#include "foundation/values.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace qm {

namespace {

// A field that must be text: none when missing or null; another kind throws.
std::optional<QString> boardsText(const QVariantMap &data, const QString &key) {
    const QVariant value = data.value(key);
    if (isNull(value))
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        throw BoardReadError(key);
    return value.toString();
}

// A field that must be a number, truncated; a number that is not finite counts as absent.
std::optional<qint64> boardsWhole(const QVariantMap &data, const QString &key) {
    const QVariant value = data.value(key);
    if (isNull(value))
        return std::nullopt;
    if (!isNumber(value))
        throw BoardReadError(key);
    return truncatedNumber(value);
}

BoardColumn boardsColumn(const QString &rule, const QString &title, qint64 order, const QString &boardId,
                         const QString &id) {
    BoardColumn column;
    column.id = id;
    column.title = title;
    column.rule = rule;
    column.order = order;
    column.boardId = boardId;
    return column;
}

// The position of a built-in rule among the defaults; -1 for another rule.
int boardsDefaultPosition(const QString &rule) {
    const QList<BoardColumn> &builtIns = BoardColumn::defaults();
    for (int i = 0; i < builtIns.size(); ++i)
        if (builtIns[i].rule == rule)
            return i;
    return -1;
}

} // namespace

BoardReadError::BoardReadError(const QString &field)
    : std::runtime_error(QStringLiteral("The field \"%1\" holds a value of the wrong kind").arg(field).toStdString()) {}

// ---- Board ---------------------------------------------------------------------------

Board Board::main() {
    Board board;
    board.id = QLatin1String(kMainId);
    board.title = QStringLiteral("Activity");
    board.order = -1;
    return board;
}

Board Board::fromFirestore(const QString &documentId, const QVariantMap &data) {
    Board board;
    board.id = documentId;
    const QString title = boardsText(data, QStringLiteral("title")).value_or(QString()).trimmed();
    if (!title.isEmpty())
        board.title = title;
    board.order = boardsWhole(data, QStringLiteral("order")).value_or(board.order);
    return board;
}

std::optional<Board> Board::tryFromFirestore(const QString &documentId, const QVariantMap &data, QString *problem) {
    try {
        return fromFirestore(documentId, data);
    } catch (const BoardReadError &error) {
        if (problem)
            *problem = QStringLiteral("Board %1 left out: %2").arg(documentId, QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

QVariantMap Board::toFirestore() const { return {{QStringLiteral("title"), title}, {QStringLiteral("order"), order}}; }

Board Board::copyWith(const QString &newTitle) const {
    Board copy = *this;
    copy.title = newTitle;
    return copy;
}

QList<Board> Board::withMain(const QList<Board> &stored) {
    QList<Board> boards;
    for (const Board &board : stored)
        if (!board.isMain())
            boards << board;
    std::stable_sort(boards.begin(), boards.end(), [](const Board &a, const Board &b) { return a.order < b.order; });
    boards.prepend(main());
    return boards;
}

platform::CollectionReference Board::collection(const QString &uid) {
    return platform::CollectionReference(QStringLiteral("users/") + uid + QStringLiteral("/activity_boards"));
}

// ---- BoardColumn: stored form --------------------------------------------------------

BoardColumn BoardColumn::fromFirestore(const QString &documentId, const QVariantMap &data) {
    BoardColumn column;
    column.id = documentId;
    const QString title = boardsText(data, QStringLiteral("title")).value_or(QString());
    if (!title.trimmed().isEmpty())
        column.title = title;
    const QVariant rule = data.value(QStringLiteral("rule"));
    if (rule.typeId() == QMetaType::QString && knownRules().contains(rule.toString()))
        column.rule = rule.toString();
    column.order = boardsWhole(data, QStringLiteral("order")).value_or(column.order);
    column.colorValue = boardsWhole(data, QStringLiteral("color"));
    const QString boardId = boardsText(data, QStringLiteral("board_id")).value_or(QString()).trimmed();
    if (!boardId.isEmpty())
        column.boardId = boardId;
    return column;
}

std::optional<BoardColumn> BoardColumn::tryFromFirestore(const QString &documentId, const QVariantMap &data,
                                                         QString *problem) {
    try {
        return fromFirestore(documentId, data);
    } catch (const BoardReadError &error) {
        if (problem)
            *problem = QStringLiteral("Column %1 left out: %2").arg(documentId, QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

QVariantMap BoardColumn::toFirestore() const {
    return {{QStringLiteral("title"), title},
            {QStringLiteral("rule"), rule},
            {QStringLiteral("order"), order},
            {QStringLiteral("color"), colorValue ? QVariant(*colorValue) : QVariant()},
            {QStringLiteral("board_id"), boardId}};
}

std::optional<QColor> BoardColumn::color() const {
    if (!colorValue)
        return std::nullopt;
    const quint32 argb = quint32(*colorValue & 0xFFFFFFFF);
    return QColor::fromRgbF(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                            float(argb & 0xFF) / 255.0f, float((argb >> 24) & 0xFF) / 255.0f);
}

BoardColumn BoardColumn::withOrder(qint64 newOrder) const {
    BoardColumn copy = *this;
    copy.order = newOrder;
    return copy;
}

platform::CollectionReference BoardColumn::collection(const QString &uid) {
    return platform::CollectionReference(QStringLiteral("users/") + uid + QStringLiteral("/board_columns"));
}

// ---- BoardColumn: built-ins and groups -----------------------------------------------

const QStringList &BoardColumn::knownRules() {
    static const QStringList rules{QStringLiteral("waiting"), QStringLiteral("working"),   QStringLiteral("suggested"),
                                   QStringLiteral("now"),     QStringLiteral("attention"), QStringLiteral("today"),
                                   QStringLiteral("anytime"), QStringLiteral("later"),     QStringLiteral("done"),
                                   QStringLiteral("archived")};
    return rules;
}

QString BoardColumn::emptyText(const QString &rule) {
    if (rule == QLatin1String("waiting") || rule == QLatin1String("working"))
        return ActivityContract::group(rule, QStringLiteral("empty"));
    static const QHash<QString, QString> texts{
        {QStringLiteral("attention"), QStringLiteral("No paused or failed tasks.")},
        {QStringLiteral("suggested"), QStringLiteral("Nothing suggested right now.")},
        {QStringLiteral("now"), QStringLiteral("Nothing needs you this minute.")},
        {QStringLiteral("today"), QStringLiteral("The rest of the day is open.")},
        {QStringLiteral("later"), QStringLiteral("Nothing scheduled ahead.")},
        {QStringLiteral("anytime"), QStringLiteral("No loose ends.")},
        {QStringLiteral("archived"), QStringLiteral("Archived cards stay saved here.")},
        {QStringLiteral("done"), QStringLiteral("No completed tasks yet.")},
    };
    return texts.value(rule, QStringLiteral("Drag cards here."));
}

const QList<BoardColumn> &BoardColumn::defaults() {
    static const QList<BoardColumn> columns = [] {
        const QList<std::pair<const char *, const char *>> builtIns{{"waiting", "Waiting on you"},
                                                                    {"suggested", "Suggested"},
                                                                    {"now", "Now"},
                                                                    {"attention", "Needs attention"},
                                                                    {"today", "Today"},
                                                                    {"anytime", "Anytime"},
                                                                    {"later", "Later"},
                                                                    {"done", "Done"},
                                                                    {"archived", "Archived"}};
        QList<BoardColumn> list;
        for (const auto &[rule, title] : builtIns)
            list << boardsColumn(QString::fromLatin1(rule), QString::fromLatin1(title), list.size(),
                                 QLatin1String(Board::kMainId), QString::fromLatin1(rule));
        return list;
    }();
    return columns;
}

BoardColumn BoardColumn::working() {
    return boardsColumn(QStringLiteral("working"),
                        ActivityContract::group(QStringLiteral("working"), QStringLiteral("title")), 1,
                        QLatin1String(Board::kMainId), QStringLiteral("working"));
}

QString BoardColumn::groupOf(const QString &rule) {
    if (rule == QLatin1String("waiting") || rule == QLatin1String("working") || rule == QLatin1String("done") ||
        rule == QLatin1String("archived"))
        return rule;
    if (rule == QLatin1String("attention"))
        return QStringLiteral("hidden");
    return QStringLiteral("upnext");
}

QList<BoardColumn> BoardColumn::startersFor(const QString &boardId) {
    const QString custom = QStringLiteral("custom");
    return {boardsColumn(custom, QStringLiteral("To do"), 0, boardId, boardId + QStringLiteral("_todo")),
            boardsColumn(custom, QStringLiteral("Doing"), 1, boardId, boardId + QStringLiteral("_doing")),
            boardsColumn(custom, QStringLiteral("Done"), 2, boardId, boardId + QStringLiteral("_done"))};
}

// ---- BoardColumn: completing and ordering --------------------------------------------

QList<BoardColumn> BoardColumn::sorted(QList<BoardColumn> columns) {
    std::stable_sort(columns.begin(), columns.end(),
                     [](const BoardColumn &a, const BoardColumn &b) { return a.order < b.order; });
    return columns;
}

QList<BoardColumn> BoardColumn::withBuiltIns(const QList<BoardColumn> &columns, const QString &boardId) {
    QList<BoardColumn> result = sorted(columns);
    if (boardId != QLatin1String(Board::kMainId))
        return result;
    QSet<QString> present;
    for (const BoardColumn &column : result)
        if (column.rule != QLatin1String("custom"))
            present.insert(column.rule);
    QList<BoardColumn> missing;
    for (const BoardColumn &builtIn : defaults())
        if (!present.contains(builtIn.rule))
            missing << builtIn;
    if (missing.isEmpty())
        return result;
    for (const BoardColumn &builtIn : missing) {
        const int position = boardsDefaultPosition(builtIn.rule);
        const auto before = std::find_if(result.begin(), result.end(), [position](const BoardColumn &column) {
            return boardsDefaultPosition(column.rule) > position;
        });
        result.insert(before, builtIn);
    }
    for (int i = 0; i < result.size(); ++i)
        result[i] = result[i].withOrder(i);
    return result;
}

QList<BoardColumn> BoardColumn::forDisplay(const QList<BoardColumn> &columns, bool isMain) {
    const QList<BoardColumn> all = sorted(columns);
    if (!isMain)
        return all;
    const auto ofGroup = [&all](const QString &group) {
        QList<BoardColumn> list;
        for (const BoardColumn &column : all)
            if (groupOf(column.rule) == group)
                list << column;
        return list;
    };
    const QList<BoardColumn> workingColumns = ofGroup(QStringLiteral("working"));
    QList<BoardColumn> shown = ofGroup(QStringLiteral("waiting"));
    shown << (workingColumns.isEmpty() ? working() : workingColumns.first());
    shown << ofGroup(QStringLiteral("upnext")) << ofGroup(QStringLiteral("done"))
          << ofGroup(QStringLiteral("archived"));
    return shown;
}

QList<BoardColumn> BoardColumn::healed(const QList<BoardColumn> &columns) {
    QStringList boards;
    QHash<QString, QList<BoardColumn>> groups;
    for (const BoardColumn &column : columns) {
        if (!groups.contains(column.boardId))
            boards << column.boardId;
        groups[column.boardId] << column;
    }
    if (!boards.contains(QLatin1String(Board::kMainId)))
        boards << QLatin1String(Board::kMainId);
    QList<BoardColumn> result;
    for (const QString &board : boards)
        result << withBuiltIns(groups.value(board), board);
    return result;
}

} // namespace qm
