#pragma once
// The desktop journal page's state: the person's entries grouped by day, searched,
// hidden or revealed one by one, blurred while the journal is locked, and the entry
// the right pane shows. It holds no entries of its own: it reads the home
// controller's list and the privacy service's state and recomputes its rows when
// either changes.
//
// Its rows are a JournalRowsModel over the entries shown.

#include "features/journal/journal_composer_controller.h"
#include "features/journal/journal_rows_model.h"
#include "models/journal/journal_analysis.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qm {

class HomeController;
class JournalPrivacyService;

class JournalPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QAbstractItemModel *rows READ rowsModel CONSTANT)
    Q_PROPERTY(qm::JournalComposerController *composer READ composer CONSTANT)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY rowsChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY rowsChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY queryChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY rowsChanged)
    Q_PROPERTY(bool lockEnabled READ lockEnabled NOTIFY privacyChanged)
    Q_PROPERTY(bool contentLocked READ contentLocked NOTIFY privacyChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY rowsChanged)
    // The earlier readings of the selected entry: up to six chakra lists, newest first.
    Q_PROPERTY(QVariantList selectedHistory READ selectedHistory NOTIFY rowsChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY rowsChanged)
    Q_PROPERTY(bool hasMoreEntries READ hasMoreEntries NOTIFY rowsChanged)
    // The footer's end text, "That’s everything — N entries".
    Q_PROPERTY(QString footerText READ footerText NOTIFY rowsChanged)
    // The home controller reads the first page of a new or changed list.
    Q_PROPERTY(bool loading READ loading NOTIFY rowsChanged)
    // A pull-down refresh of the entries is under way.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // Whether hiding an entry while hidden entries are shown says so in a success toast
    // (the phone layout's list; the desktop page says nothing then).
    Q_PROPERTY(bool confirmsHideWhileShown MEMBER m_confirmsHideWhileShown NOTIFY confirmsHideWhileShownChanged)

public:
    static constexpr int kHistoryLimit = 6;
    static constexpr double kLoadMoreWithinPx = 400;
    // The phone layout's list loads more when a scroll ends this close to its end.
    static constexpr double kLoadMoreAtRestWithinPx = 500;

    explicit JournalPageController(QObject *parent = nullptr);
    ~JournalPageController() override;

    // Tests and the benchmark hand the controller its sources; without them it looks
    // up the registered ones.
    void attach(std::shared_ptr<HomeController> home, std::shared_ptr<JournalPrivacyService> privacy);

    bool ready() const { return m_home != nullptr; }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    JournalRowsModel *rows() { return &m_rows; }
    QAbstractItemModel *rowsModel() { return &m_rows; }
    JournalComposerController *composer() { return m_composer; }
    int visibleCount() const { return int(m_visible.size()); }
    int totalCount() const { return m_total; }
    bool searching() const { return !m_query.trimmed().isEmpty(); }
    QString subtitle() const { return subtitleFor(visibleCount(), m_total, searching()); }
    bool lockEnabled() const;
    bool contentLocked() const;
    QString selectedId() const { return m_resolvedId; }
    QVariantList selectedHistory() const { return m_history; }
    bool isLoadingMore() const;
    bool hasMoreEntries() const;
    QString footerText() const;
    // "That’s everything — 1 entry" / "— 3 entries".
    static QString footerTextFor(int count);
    bool loading() const;
    bool refreshing() const { return m_refreshing; }
    const QList<Analysis> &visibleEntries() const { return m_visible; }

    // A row click: opens the entry once the journal is unlocked for reading.
    Q_INVOKABLE void select(const QString &id);
    // A tap on the phone layout's list: an entry that opens is announced through
    // openRequested once the journal is unlocked for reading.
    Q_INVOKABLE void open(const QString &id);
    // Sends a failed entry again under its id and date.
    Q_INVOKABLE void retry(const QString &id);
    // Writes an entry the store refused once more.
    Q_INVOKABLE void retrySave(const QString &id);
    // Hides a shown entry (toast "Entry hidden" with Undo) or reveals a hidden one.
    Q_INVOKABLE void toggleHidden(const QString &id);
    Q_INVOKABLE void unlock();
    Q_INVOKABLE void lockNow();
    Q_INVOKABLE void loadMore();
    // The list scrolled: loads more within 400 px of its end.
    Q_INVOKABLE void listScrolled(qreal contentY, qreal contentHeight, qreal viewHeight);
    // A scroll of the phone layout's list ended: loads more when less than 500 px of
    // the list remain below what shows.
    Q_INVOKABLE void listSettled(qreal contentY, qreal contentHeight, qreal viewHeight);
    // The list was pulled down: the entries are read again (refreshing meanwhile).
    Q_INVOKABLE void refresh();
    // Recomputes everything now (the sources' signals call it).
    Q_INVOKABLE void recompute();

    // ---- the rules, as plain functions ----
    // TODAY, YESTERDAY, the weekday within a week (days ahead too), "EEE d MMM" this
    // year, else "d MMM yyyy"; upper-cased; empty without a date.
    static QString dayLabel(const std::optional<QDateTime> &date, const QDateTime &now,
                            const QLocale &locale = QLocale());
    // Both dates present and on the same local calendar day.
    static bool sameDay(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b);
    // Whether the entry's title, text, analysis, emotions, keywords and tags hold the
    // (trimmed, lower-cased) query.
    static bool matches(const Analysis &entry, const QString &loweredQuery);
    static QList<Analysis> search(const QList<Analysis> &entries, const QString &query);
    static QString subtitleFor(int visible, int total, bool searching);
    // Earlier entries with readings, newest first, at most six.
    static QList<Analysis> historyBefore(const Analysis &entry, const QList<Analysis> &all);
    // The three readings of largest |score|: {"color", "tip"}.
    static QVariantList chakraDots(const QList<Chakra> &chakras);
    // The same three for the phone layout's cards, coloured by the exact names of the
    // centres: {"color", "darkColor"} (light and dark mode).
    static QVariantList cardDots(const QList<Chakra> &chakras);
    // Processing: not an error and still the pending title.
    static bool isProcessing(const Analysis &entry);
    // Whether a tap opens the entry: analysed or still untitled, never the pending
    // placeholder, an error item or the composer's own row.
    static bool opens(const Analysis &entry);

Q_SIGNALS:
    void readyChanged();
    void queryChanged();
    void rowsChanged();
    void privacyChanged();
    void openRequested(const QString &id);
    void refreshingChanged();
    void confirmsHideWhileShownChanged();

private:
    void connectSources();
    void tryAttach();

    std::shared_ptr<HomeController> m_home;
    std::shared_ptr<JournalPrivacyService> m_privacy;
    QPointer<JournalComposerController> m_composer;
    JournalRowsModel m_rows;
    QString m_query;
    std::optional<QString> m_selectedId;
    QString m_resolvedId;
    QList<Analysis> m_visible;
    QVariantList m_history;
    int m_total = 0;
    bool m_refreshing = false;
    bool m_confirmsHideWhileShown = false;
    QList<QMetaObject::Connection> m_connections;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
