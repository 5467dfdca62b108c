#pragma once
// The meditation screen's state: the dashboard with its start card and past
// meditations, the duration dialog (dial, minus and plus, focus), and a generation
// from the person's newest journal entries. A failed generation shows the failure's
// own words (the backend's reason, a time-out, a network failure), not a guess.
//
// The streamed audio goes into a MeditationAudioSource that the screen's
// MeditationPlayback starts playing from 16 KiB on; a past meditation plays from its
// cached file, or is spoken again by the backend once the person agrees.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "foundation/clock.h"
#include "services/meditation/meditation_records.h"

#include <qcoro/qcorotask.h>

namespace qm {

class MeditationAudioSource;
class MeditationPlayback;
class MeditationService;

class MeditationScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int minutes READ minutes WRITE setMinutes NOTIFY choiceChanged)
    Q_PROPERTY(QString sessionLabel READ sessionLabel NOTIFY choiceChanged)
    Q_PROPERTY(bool canShorten READ canShorten NOTIFY choiceChanged)
    Q_PROPERTY(bool canLengthen READ canLengthen NOTIFY choiceChanged)
    Q_PROPERTY(QString focusText READ focusText WRITE setFocusText NOTIFY choiceChanged)
    Q_PROPERTY(int focusLimit READ focusLimit CONSTANT)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString loadingMessage READ loadingMessage NOTIFY stateChanged)
    Q_PROPERTY(QString messageTitle READ messageTitle NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(qm::MeditationPlayback *player READ player CONSTANT)
    // The title of the past meditation waiting for "Regenerate" or "Cancel"; "" when none.
    Q_PROPERTY(QString replayPrompt READ replayPrompt NOTIFY stateChanged)
    Q_PROPERTY(QString sessionTitle READ sessionTitle NOTIFY stateChanged)
    Q_PROPERTY(QVariantList history READ history NOTIFY historyChanged)
    // A history read started by a pull is running.
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY historyChanged)
public:
    // How long the "No Journal Entries" snack bar stays.
    static constexpr qint64 kNoEntriesMessageMs = 4000;
    explicit MeditationScreenController(QObject *parent = nullptr);
    ~MeditationScreenController() override;

    int minutes() const { return m_minutes; }
    void setMinutes(int minutes);
    QString sessionLabel() const;
    bool canShorten() const;
    bool canLengthen() const;
    QString focusText() const { return m_focusText; }
    void setFocusText(const QString &text);
    static int focusLimit();
    bool dialogOpen() const { return m_dialogOpen; }
    bool loading() const { return m_loading; }
    QString loadingMessage() const { return m_loadingMessage; }
    QString messageTitle() const { return m_messageTitle; }
    QString message() const { return m_message; }
    MeditationPlayback *player() const { return m_playback; }
    QString replayPrompt() const { return m_replayItem ? m_replayItem->title : QString(); }
    QString sessionTitle() const { return m_sessionTitle; }
    QVariantList history() const { return m_history; }
    bool historyLoading() const { return m_historyLoading; }
    std::shared_ptr<MeditationAudioSource> audioSource() const;

    // The dialog opens at 10 minutes with no focus; with nobody signed in it stays
    // closed and the snack bar asks the person to sign in.
    Q_INVOKABLE void openDialog();
    Q_INVOKABLE void cancelDialog();
    Q_INVOKABLE void stepMinutes(int delta);
    // A touch on the dial at (dx, dy) from its centre.
    Q_INVOKABLE void updateFromPosition(double dx, double dy);
    Q_INVOKABLE void dismissMessage();
    // "Generate": closes the dialog and writes a meditation of the chosen length.
    Q_INVOKABLE void generate();
    QCoro::Task<void> generateNewMeditation();
    QCoro::Task<void> loadHistory();
    Q_INVOKABLE void refreshHistory();
    // A tap on a past meditation: plays its cached audio, or asks whether the backend
    // should speak it again.
    Q_INVOKABLE void openHistoryItem(const QString &id);
    QCoro::Task<void> openHistoryItemAndWait(QString id);
    // The answer to "Replay Meditation": true regenerates.
    Q_INVOKABLE void answerReplay(bool regenerate);
    QCoro::Task<void> replayAndWait(MeditationHistoryItem item);
    // "1:05 PM" today, "Yesterday", "3 days ago", else "D/M/YYYY"; "" without a time.
    static QString formatDate(const std::optional<QDateTime> &time, const QDateTime &now);

Q_SIGNALS:
    void choiceChanged();
    void stateChanged();
    void historyChanged();

private:
    // The snack bar; a hide delay of 0 keeps it until it is tapped or replaced.
    void showMessage(const QString &title, const QString &text, qint64 hideAfterMs = 0);
    void endLoading();
    void backToDashboard();
    QCoro::Task<QVariantMap> getJournalData(QString uid, QVariantList entries);

    std::shared_ptr<MeditationService> m_service;
    int m_minutes;
    QString m_focusText;
    bool m_dialogOpen = false;
    bool m_historyLoading = false;
    bool m_loading = false;
    QString m_loadingMessage;
    QString m_messageTitle;
    QString m_message;
    Timer m_messageTimer;
    QString m_sessionTitle;
    QVariantList m_history;
    std::optional<MeditationHistoryItem> m_replayItem;
    MeditationPlayback *m_playback = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm
