#pragma once
// The journal page's rows over the entries it shows. A row's values are worked out
// when a view asks for them, so showing a thousand entries costs a list of them,
// not a thousand maps; the view asks only for the rows it draws.
//
// Roles: "key" (the entry id), "showDay", "dayLabel" (when "showDay"), "title",
// "processing" (analysis under way), "obscured" (locked and not processing),
// "preview", "time" ("HH:mm", local), "age" ("Just now", "5 minutes ago", the date),
// "hidden", "selected", "dots" (at most three {"color", "tip"}), "error" (the analysis
// failed: a retry is offered), "message" (the error's text), "opens" (a tap opens the
// entry on its own page), "edited" and "picture" (the entry's picture address, "" without
// one), "cardDots" (the phone layout card's dots {"color", "darkColor"}, none for a
// device or VR recording), "untitled" (the record has no title at all: the phone
// layout shows nothing for it) and "locked" (the journal's content is locked: the phone
// layout blurs every card's text, a pending one's too). An entry marked failed by the home controller is an
// error row even before its record says so. "notSaved": what an entry the store refused says
// ("Not saved: the disk is full"; "" for a saved one).

#include "models/journal/journal_analysis.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qm {

class JournalRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // What a row's values depend on beside its entry.
    struct Context {
        QDateTime now;
        bool locked = false;
        QString selectedId;
        QSet<QString> hiddenIds;
        // Why a failed entry's analysis failed, by entry id (this run only).
        QHash<QString, QString> failureReasons;
        // The home controller's failed entries: shown as error rows whatever they hold.
        QStringList failedIds;
        // The entries the store refused to keep, with their words ("Not saved: the disk
        // is full"): shown with a Retry of the save.
        QHash<QString, QString> unsavedReasons;
        // The entries saved here whose write waits for the cloud (the engine cannot be
        // reached): shown as not sent yet.
        QSet<QString> unsentIds;
        bool operator==(const Context &) const = default;
    };

    explicit JournalRowsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_entries.size()); }

    // Shows entries. The same entries, or the same with older ones after them (a page)
    // or newer ones before them (a new entry), keep the rows the view made: those are
    // only told to read their values again.
    void show(QList<Analysis> entries, Context context);
    const QList<Analysis> &entries() const { return m_entries; }
    // Every value of a row, by role name.
    QVariantMap rowAt(int row) const;

Q_SIGNALS:
    void countChanged();

private:
    QVariant value(int row, int role) const;
    static QStringList idsOf(const QList<Analysis> &entries, qsizetype from, qsizetype count);

    QList<Analysis> m_entries;
    Context m_context;
    QLocale m_locale;
};

} // namespace qm
