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
    Q_PROPERTY(QString openPlaceTitle READ openPlaceTitle NOTIFY pinsChanged)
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

    QCoro::Task<void> loadDay(QDateTime date, bool force = false);
    // Moves by days unless that lies after now; gives whether it moved.
    Q_INVOKABLE bool stepDay(int days);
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
    quint64 m_daySeq = 0;
    quint64 m_placeSeq = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm
