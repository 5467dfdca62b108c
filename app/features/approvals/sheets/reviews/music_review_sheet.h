#pragma once
// The sheet in which the person hears a song made from an idea: its takes side by side
// (one chosen), the style, the lyrics and the instrumental switch (saved into the
// event while they type, 900 ms after the last change), and four ways on: publish the
// chosen take through the music library's publish flow, remake it from the edited
// lyrics, make it a new cover, or talk about it in the chat.
//
// The idea is resolved only once the library reports the take published; a dismissed
// or failed publish leaves the sheet open with the idea still waiting. Closing the
// sheet by any way writes an edit still waiting.

#include "models/music_track.h"
#include "models/publishing/action_required_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace qm {

class DialogRoute;
class Timer;

// What the sheet needs of the person's music library; the program installs the music
// library's controller here. Without one, a take is never found.
struct MusicReviewLibrary {
    // The current avatar's tracks as the library holds them now.
    std::function<QList<MusicTrack>()> tracks;
    // Loads the library's first page again; its failures reach the caller.
    std::function<QCoro::Task<void>()> reload;
    // The library's publish flow (platforms, the publish, its own notices): true only
    // when the track was published.
    std::function<QCoro::Task<bool>(MusicTrack)> publish;
};

class MusicReviewSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by MusicReviewSheetModel::open")

    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hook READ hook CONSTANT)
    Q_PROPERTY(QVariant createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QStringList takes READ takes CONSTANT)
    Q_PROPERTY(QString coverUrl READ coverUrl CONSTANT)
    Q_PROPERTY(QString takesTitle READ takesTitle CONSTANT)
    Q_PROPERTY(QString takesNote READ takesNote CONSTANT)
    Q_PROPERTY(QString initialLyrics READ initialLyrics CONSTANT)
    Q_PROPERTY(QString initialStyle READ initialStyle CONSTANT)
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(QString publishLabel READ publishLabel NOTIFY selectedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool instrumental READ instrumental NOTIFY instrumentalChanged)

public:
    static constexpr const char *kView = "features/approvals/sheets/reviews/MusicReviewSheet.qml";
    static constexpr qint64 kSaveDelayMs = 900;
    static constexpr int kNoticeMs = 4000;
    static constexpr const char *kTakeMissing = "Couldn't find that take in your library yet. Try again in a moment.";
    static constexpr const char *kTrackMissing = "Couldn't find that track in your library yet.";
    static constexpr const char *kPublishFailed = "Couldn't publish that track: ";
    static constexpr const char *kRemaking =
        "Remaking your track from the edited lyrics \u2014 it'll land back here to review.";
    static constexpr const char *kRemakeFailed = "Couldn't start the remake. Please try again.";

    // The card a talk about the song opens: ("approval", the event id), or, for an item
    // without one, ("post_draft", its review id).
    static std::pair<QString, QString> talkTarget(const ActionRequiredItem &item);

    explicit MusicReviewSheetModel(ActionRequiredItem item, QObject *parent = nullptr);
    ~MusicReviewSheetModel() override;

    // Shows the sheet (on place, else the navigator's place); nullptr when it cannot.
    static DialogRoute *open(const ActionRequiredItem &item, QQuickItem *place = nullptr);
    void setRoute(DialogRoute *route);

    static void setLibrary(MusicReviewLibrary library);
    static const MusicReviewLibrary &library();

    // The takes of an item: the non-empty entries of its media list, else its trimmed
    // main media address, else none.
    static QStringList takesOf(const ActionRequiredItem &item);

    QString title() const;
    QString hook() const;
    // When the song was asked for, or no value when the item does not say.
    QVariant createdAt() const;
    QStringList takes() const { return m_takes; }
    QString coverUrl() const;
    QString takesTitle() const;
    QString takesNote() const;
    QString initialLyrics() const { return m_lyrics; }
    QString initialStyle() const { return m_style; }
    int selected() const { return m_selected; }
    // The index the actions use: the chosen one, within the takes.
    int chosenIndex() const;
    QString publishLabel() const;
    bool busy() const { return m_busy; }
    bool instrumental() const { return m_instrumental; }
    bool savePending() const;
    // What a save writes: the three keys, always together.
    QVariantMap edits() const;

    // The take's player card input (a song item with the take's address, the title and
    // the cover).
    Q_INVOKABLE QVariantMap takeAttachment(int index) const;
    Q_INVOKABLE void setLyrics(const QString &text);
    Q_INVOKABLE void setStyle(const QString &text);
    Q_INVOKABLE void setInstrumental(bool on);
    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void publish();
    Q_INVOKABLE void remake();
    Q_INVOKABLE void newCover();
    Q_INVOKABLE void discuss();
    Q_INVOKABLE void close();

signals:
    void selectedChanged();
    void busyChanged();
    void instrumentalChanged();
    // The cover regeneration for the library's track, kept under the event's folder.
    void coverRequested(const QString &musicId, const QString &uploadScopeId);

private:
    void queueSave();
    void writeEdits();
    QCoro::Task<bool> flushSave();
    void setBusy(bool busy);
    bool shown() const;
    void closedByRoute();
    // The library's track of the current avatar with this address, looked for again
    // after one reload; the reload's failures reach the caller.
    static QCoro::Task<std::optional<MusicTrack>> findTrack(QString url);
    static QCoro::Task<void> publishTask(QPointer<MusicReviewSheetModel> self);
    static QCoro::Task<void> remakeTask(QPointer<MusicReviewSheetModel> self);
    static QCoro::Task<void> coverTask(QPointer<MusicReviewSheetModel> self);
    static QCoro::Task<void> talkTask(QPointer<MusicReviewSheetModel> self);

    ActionRequiredItem m_item;
    QStringList m_takes;
    QString m_lyrics;
    QString m_style;
    bool m_instrumental = false;
    Timer *m_saveTimer = nullptr;
    bool m_busy = false;
    int m_selected = 0;
    QPointer<DialogRoute> m_route;
};

} // namespace qm
