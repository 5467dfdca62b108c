#pragma once
// Unified diffs in the agent chat: whether a fenced code block or a tool's output is
// a diff, its lines with their old and new line numbers, and the changed file's path.
// Pure functions over plain text; the diff view (AgentDiffView.qml) draws what
// DiffLinesModel holds.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

enum class DiffKind { hunk, added, removed, context };

struct DiffLine {
    DiffKind kind = DiffKind::context;
    QString text;               // without its marker; a hunk keeps the whole header
    std::optional<int> oldLine; // set once a hunk header gave the old side a start
    std::optional<int> newLine; // likewise for the new side
    bool operator==(const DiffLine &) const = default;
};

class AgentDiffView {
public:
    // A code block is shown as a diff when its info word is "diff", "patch" or
    // "udiff" (any case, blanks around it), or when it has none and the body reads as
    // a diff. Any other info word names a language and never makes a diff.
    static bool isDiffFence(const QString &info, const QString &content);
    // Not blank, and holding "diff --git", a line starting "@@ ", or at least one
    // added and one removed line.
    static bool looksLikeDiff(const QString &text);
    // The diff's lines; file header lines are skipped and blank context lines at the
    // end dropped.
    static QList<DiffLine> parse(const QString &text);
    // The path of the first "diff --git a/<path>" line, else of a "+++ b/<path>" line.
    static std::optional<QString> pathFrom(const QString &text);
    // How many added and removed lines a parse holds.
    static int countOf(const QList<DiffLine> &lines, DiffKind kind);
};

// Qt's item model base, known to the QML tools so that the list models of this
// folder (QML elements deriving from it) resolve.
struct AbstractItemModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

// The lines a diff view draws: the first `maxLines` of the diff in `text`, with the
// counts over all lines, the path and the note of what was left out.
class DiffLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(int added READ added NOTIFY changed)
    Q_PROPERTY(int removed READ removed NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(int hidden READ hidden NOTIFY changed)
    Q_PROPERTY(QString hiddenNote READ hiddenNote NOTIFY changed)
    Q_PROPERTY(int numberDigits READ numberDigits NOTIFY changed)

public:
    enum Role { KindRole = Qt::UserRole + 1, TextRole, NumberRole, SignRole };
    Q_ENUM(Role)

    explicit DiffLinesModel(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int maxLines);
    QString path() const { return m_path; }
    int added() const { return m_added; }
    int removed() const { return m_removed; }
    int total() const { return int(m_lines.size()); }
    int hidden() const { return std::max(0, total() - int(m_shown)); }
    // "… 3 more lines" ("line" for one), empty when every line is shown.
    QString hiddenNote() const;
    // The width of the number column in digits: the most digits among the shown
    // lines' numbers, never under 2.
    int numberDigits() const { return m_digits; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString kindName(DiffKind kind);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QString m_text;
    int m_maxLines = 60;
    QList<DiffLine> m_lines;
    qsizetype m_shown = 0;
    QString m_path;
    int m_added = 0;
    int m_removed = 0;
    int m_digits = 2;
};

} // namespace qm
