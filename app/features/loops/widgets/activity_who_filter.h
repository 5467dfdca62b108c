#pragma once
// The who-filter of a board's header ("Whose cards"): the words of its chip and the
// entries of its menu, and what choosing an entry does to the board's filter. The
// chip itself is ActivityWhoFilter.qml.
//
// The chip names whose cards show: the avatar's name under an avatar filter, else
// "Me", the agent's name or "Everyone"; it is accented while the filter narrows the
// board. The menu lists "Everyone" ("__all__"), "Me" ("__me__"), the primary agent,
// the board, image and video agents and every other agent with cards on the board
// (each once, by its resolved id), then, when the person has avatars, a divider and
// one entry per avatar ("av:<id>"). It follows the board's filter and assignees with
// work, and the directory's agents and avatars.

#include "features/loops/model/board/board_filter.h"
#include "features/loops/widgets/board_filter_host.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AssigneeDirectory;

class ActivityWhoFilter : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityWhoFilterModel)
    // The board whose filter the chip shows and sets; none shows "Everyone".
    Q_PROPERTY(qm::BoardFilterHost *host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool accented READ accented NOTIFY changed)
    // The menu: one map per entry, {"value", "label", "divider"}.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip CONSTANT)

public:
    static constexpr const char *kEveryoneValue = "__all__";
    static constexpr const char *kMeValue = "__me__";
    static constexpr const char *kAvatarPrefix = "av:";
    static constexpr const char *kEveryoneLabel = "Everyone";
    static constexpr const char *kMeLabel = "Me";
    static constexpr const char *kTooltip = "Whose cards";

    struct Entry {
        QString value;
        QString label;
        bool divider = false;

        bool operator==(const Entry &) const = default;
    };

    // Over the app's assignee directory.
    explicit ActivityWhoFilter(QObject *parent = nullptr);
    explicit ActivityWhoFilter(AssigneeDirectory &directory, QObject *parent = nullptr);
    ~ActivityWhoFilter() override;

    // The chip's words for a filter.
    static QString labelFor(const BoardFilter &filter, const AssigneeDirectory &directory);
    // Whether the filter narrows the board (anything but "Everyone").
    static bool narrows(const BoardFilter &filter);
    // The menu over the directory's agents and avatars and the board's assignees with work.
    static QList<Entry> menuFor(const AssigneeDirectory &directory, const QStringList &agentsWithWork);
    // The filter a menu value stands for; none for a value that names nobody (blank,
    // or "av:" without an id).
    static std::optional<BoardFilter> filterFor(const QString &value);

    BoardFilterHost *host() const { return m_host; }
    void setHost(BoardFilterHost *host);

    const QString &label() const { return m_label; }
    bool accented() const { return m_accented; }
    const QList<Entry> &menu() const { return m_menu; }
    QVariantList entries() const;
    QString tooltip() const { return QString::fromLatin1(kTooltip); }

    // Sets the board's filter to the one the menu value stands for.
    Q_INVOKABLE void choose(const QString &value);

Q_SIGNALS:
    void hostChanged();
    // The label, the accent or the menu changed.
    void changed();

private:
    void refresh();

    QPointer<AssigneeDirectory> m_directory;
    QPointer<BoardFilterHost> m_host;
    QMetaObject::Connection m_hostChanged;
    QMetaObject::Connection m_hostGone;
    QString m_label;
    bool m_accented = false;
    QList<Entry> m_menu;
};

} // namespace qm
