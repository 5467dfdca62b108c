#pragma once
// The boards of the activity page and their columns, stored under the person as
// users/{uid}/activity_boards/{board id} and users/{uid}/board_columns/{column id} (one
// flat collection for the columns of every board).
//
// The main board ("main", "Activity") always exists and is never stored. Its columns
// are completed with the built-in ones wherever the person's stored columns lack them;
// a board of the person's own starts with three plain columns. A column's `rule` tells
// the board which cards belong in it (`BoardLayout` places them).
//
// Reading a stored board or column: missing or blank values take their defaults; a
// value of the wrong kind (a title or board id that is not text, an order or colour
// that is not a number) makes the document unreadable (`BoardReadError`). Lists skip
// such a document and log it (`tryFromFirestore`).

#include "platform/documents/document_store.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

// A stored board or column field of the wrong kind.
class BoardReadError : public std::runtime_error {
public:
    explicit BoardReadError(const QString &field);
};

struct Board {
    static constexpr const char *kMainId = "main";

    QString id;
    QString title = QStringLiteral("Untitled board");
    qint64 order = 0;

    // The built-in main board: "main", "Activity", order -1.
    static Board main();
    bool isMain() const { return id == QLatin1String(kMainId); }

    // Title trimmed (blank gives the default), order truncated.
    static Board fromFirestore(const QString &documentId, const QVariantMap &data);
    static std::optional<Board> tryFromFirestore(const QString &documentId, const QVariantMap &data,
                                                 QString *problem = nullptr);
    // Exactly "title" and "order".
    QVariantMap toFirestore() const;
    Board copyWith(const QString &newTitle) const;

    // The main board, then the stored boards by order (a stored "main" left out).
    static QList<Board> withMain(const QList<Board> &stored);
    static platform::CollectionReference collection(const QString &uid);
};

struct BoardColumn {
    QString id;
    QString title = QStringLiteral("Untitled");
    QString rule = QStringLiteral("custom");
    qint64 order = 99;
    // ARGB, 8 bits each from the top: alpha, red, green, blue.
    std::optional<qint64> colorValue;
    QString boardId = QStringLiteral("main");

    bool operator==(const BoardColumn &) const = default;

    // The title kept as written unless blank; an unknown rule reads "custom"; order
    // and colour truncated; board id trimmed (blank gives "main").
    static BoardColumn fromFirestore(const QString &documentId, const QVariantMap &data);
    static std::optional<BoardColumn> tryFromFirestore(const QString &documentId, const QVariantMap &data,
                                                       QString *problem = nullptr);
    // "title", "rule", "order", "color" (null without one) and "board_id".
    QVariantMap toFirestore() const;

    // The colour of `colorValue` in sRGB; none without one.
    std::optional<QColor> color() const;
    BoardColumn withOrder(qint64 newOrder) const;

    // The rules a column may carry besides "custom".
    static const QStringList &knownRules();
    // What an empty column of the rule says.
    static QString emptyText(const QString &rule);
    // The built-in columns of the main board, orders 0 to 8, ids equal to their rules.
    static const QList<BoardColumn> &defaults();
    // The main board's "working" column (order 1), which the display adds.
    static BoardColumn working();
    // "waiting", "working", "done", "archived", "hidden" (attention) or "upnext".
    static QString groupOf(const QString &rule);
    // "To do", "Doing", "Done" of a new board.
    static QList<BoardColumn> startersFor(const QString &boardId);

    // By order ascending (stable).
    static QList<BoardColumn> sorted(QList<BoardColumn> columns);
    // A board's columns sorted; for the main board with the missing built-ins put in
    // before the first built-in of a later position, then numbered 0, 1, 2 ...
    // (unchanged, stored orders kept, when none is missing).
    static QList<BoardColumn> withBuiltIns(const QList<BoardColumn> &columns, const QString &boardId);
    // The columns to show: all of another board sorted; on the main board the waiting
    // columns, exactly one working column, the up-next ones, done, archived (no
    // attention column).
    static QList<BoardColumn> forDisplay(const QList<BoardColumn> &columns, bool isMain = true);
    // The stored columns of all boards completed: grouped by board in the order of
    // their first column (the main board's group last when it has no stored column),
    // each group through `withBuiltIns`.
    static QList<BoardColumn> healed(const QList<BoardColumn> &columns);

    static platform::CollectionReference collection(const QString &uid);
};

} // namespace qm
