#pragma once
// The state of one life map screen: the day shown with the backend's record of it,
// the open place and its detail, and the person's corrections (naming a place, saying
// how a trip was made). Days that loaded are cached for the screen's life and all
// dropped after a rename or a correction. The shown day follows the workspace day
// both ways: choosing a day here moves the planner, and the planner moving to
// another day loads it here (its echo of our own move loads nothing).
//
// Loads may overlap when the person steps quickly: a reply for a day or place that is
// no longer the chosen one is dropped (a day that loaded whole is still cached).

#include "features/map/model/map_day.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class MapViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString dayKey READ dayKey NOTIFY dateChanged)
    Q_PROPERTY(bool isToday READ isToday NOTIFY dateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString openPlaceId READ openPlaceId NOTIFY openPlaceChanged)
    Q_PROPERTY(bool placeLoading READ placeLoading NOTIFY placeLoadingChanged)
    // What the screen draws, in plain values.
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY dateChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY dayChanged)
    Q_PROPERTY(bool tracked READ tracked NOTIFY dayChanged)
    Q_PROPERTY(bool nothingRecorded READ nothingRecorded NOTIFY dayChanged)
    Q_PROPERTY(QString totalsText READ totalsText NOTIFY dayChanged)
    Q_PROPERTY(QVariantList path READ pathForView NOTIFY dayChanged)
    Q_PROPERTY(QVariantList distinctPath READ distinctPathForView NOTIFY dayChanged)
    Q_PROPERTY(QVariantList pins READ pinsForView NOTIFY pinsChanged)
    Q_PROPERTY(QString openPlaceTitle READ openPlaceTitle NOTIFY placeDetailChanged)
    // The day summary: the timeline rows (maptext::timelineRows), the four totals as
    // {"value", "caption"}, the unrecorded time ("1h 15m not recorded" or ""), the
    // entries written without a location, and the empty panel's message.
    Q_PROPERTY(QVariantList timeline READ timeline NOTIFY dayChanged)
    Q_PROPERTY(QVariantList stats READ stats NOTIFY dayChanged)
    Q_PROPERTY(QString untrackedText READ untrackedText NOTIFY dayChanged)
    Q_PROPERTY(QVariantList unlocatedJournals READ unlocatedJournals NOTIFY dayChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY dateChanged)
    // The open place: its visits line ("3 visits · 2.5h here"), which naming control it
    // offers ("name", "rename" or ""), its label, the entries written there as
    // {"dateText", "card"}, the first 20 visits as {"dateText", "duration"}, and
    // whether a detail has arrived.
    Q_PROPERTY(bool placeDetailLoaded READ placeDetailLoaded NOTIFY placeDetailChanged)
    Q_PROPERTY(QString placeVisitsLine READ placeVisitsLine NOTIFY placeDetailChanged)
    Q_PROPERTY(QString placeNaming READ placeNaming NOTIFY placeDetailChanged)
    Q_PROPERTY(QString placeLabel READ placeLabel NOTIFY placeDetailChanged)
    Q_PROPERTY(QVariantList placeJournals READ placeJournals NOTIFY placeDetailChanged)
    Q_PROPERTY(QVariantList placeVisits READ placeVisits NOTIFY placeDetailChanged)
    Q_PROPERTY(bool namingBusy READ namingBusy NOTIFY namingBusyChanged)
    // The trip picker: the trip's segment index (-1 while closed), its line and choices.
    Q_PROPERTY(int pickerIndex READ pickerIndex NOTIFY pickerChanged)
    Q_PROPERTY(QString pickerLine READ pickerLine NOTIFY pickerChanged)
    Q_PROPERTY(QVariantList pickerChoices READ pickerChoices NOTIFY pickerChanged)
public:
    static constexpr const char *kLoadFailed = "Could not load that day.";

    // Starts on the workspace's focused day and loads it.
    explicit MapViewController(QObject *parent = nullptr);
    ~MapViewController() override;

    // YYYY-MM-DD of the local date of time.
    static QString fmt(const QDateTime &time);

    QString dayKey() const { return fmt(m_date); }
    bool isToday() const;
    const MapDay &day() const { return m_day; }
    QDateTime date() const { return m_date; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QString openPlaceId() const { return m_openPlaceId; }
    const std::optional<MapPlaceDetail> &placeDetail() const { return m_placeDetail; }
    bool placeLoading() const { return m_placeLoading; }
    bool isCached(const QString &key) const { return m_cache.contains(key); }

    // "Today", else the day as "Mon 28 Dec" in the locale's words.
    QString dateLabel() const;
    QString headline() const { return m_day.headline; }
    bool tracked() const { return m_day.tracked; }
    // Nothing to show for the day: no stays, trips or journal entries.
    bool nothingRecorded() const;
    QString totalsText() const;
    QVariantList pathForView() const;
    QVariantList distinctPathForView() const;
    QVariantList pinsForView() const;
    QString openPlaceTitle() const;
    Q_INVOKABLE void openPlaceById(const QString &placeId);

    QVariantList timeline() const;
    QVariantList stats() const;
    QString untrackedText() const;
    QVariantList unlocatedJournals() const;
    QString emptyMessage() const;
    bool placeDetailLoaded() const { return m_placeDetail.has_value(); }
    QString placeVisitsLine() const;
    QString placeNaming() const;
    QString placeLabel() const;
    QVariantList placeJournals() const;
    QVariantList placeVisits() const;
    bool namingBusy() const { return m_namingBusy; }
    // The name box's save: nothing while one runs or for a blank text.
    Q_INVOKABLE void saveOpenPlaceName(const QString &label);
    // The rename dialog's answer; each one is sent.
    Q_INVOKABLE void renameOpenPlace(const QString &label);
    int pickerIndex() const { return m_pickerIndex; }
    QString pickerLine() const;
    QVariantList pickerChoices() const;
    // Opens the trip picker for the trip at segment index.
    Q_INVOKABLE void openPicker(int segmentIndex);
    // Dismissed: nothing is sent.
    Q_INVOKABLE void dismissPicker();
    // The picker's answer: a blank text keeps it open (false); otherwise it closes and
    // the trip is corrected with the trimmed text.
    Q_INVOKABLE bool answerPicker(const QString &activity);
    QCoro::Task<bool> answerPickerAndWait(QString activity);

    QCoro::Task<void> loadDay(QDateTime date, bool force = false);
    // Moves by days unless that lies after now; gives whether it moved.
    Q_INVOKABLE bool stepDay(int days);
    // The date picker's range as "yyyy-MM-dd": a year (365 days) back from now, to now.
    Q_INVOKABLE QString pickerFirstDay() const;
    Q_INVOKABLE QString pickerLastDay() const;
    // A day picked in the date picker ("yyyy-MM-dd"); false for a text that is no day
    // or lies outside the picker's range.
    Q_INVOKABLE bool pickDay(const QString &day);
    QCoro::Task<void> stepDayAndWait(int days);
    QCoro::Task<void> openPlace(QString placeId);
    Q_INVOKABLE void closePlace();
    QCoro::Task<bool> namePlace(QString placeId, QString label);
    QCoro::Task<bool> correctActivity(MapSegment segment, QString activity);

Q_SIGNALS:
    void dayChanged();
    void dateChanged();
    void loadingChanged();
    void errorChanged();
    void openPlaceChanged();
    void placeDetailChanged();
    void placeLoadingChanged();
    void pinsChanged();
    void pickerChanged();
    void namingBusyChanged();

private:
    void setDate(const QDateTime &date);
    void setDay(const MapDay &day);
    void setLoading(bool on);
    void setError(const QString &text);
    void setPlaceLoading(bool on);
    void dropCache();

    MapDay m_day = MapDay::empty();
    QDateTime m_date;
    bool m_loading = false;
    QString m_error;
    QString m_openPlaceId;
    std::optional<MapPlaceDetail> m_placeDetail;
    bool m_placeLoading = false;
    QHash<QString, MapDay> m_cache;
    // Bumped when the cache is dropped, so a reply begun before cannot refill it.
    quint64 m_cacheGeneration = 0;
    int m_pickerIndex = -1;
    bool m_namingBusy = false;
    quint64 m_daySeq = 0;
    quint64 m_placeSeq = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm
