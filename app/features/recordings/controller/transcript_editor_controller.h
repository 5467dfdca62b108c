#pragma once
// One transcribed segment's transcript while its editor is open: the text (or the
// speaker turns) as loaded, what the person changed, the insights the backend found,
// saving the edited version and naming the voice of a turn.

#include "features/recordings/controller/recordings_controller.h"
#include "features/recordings/controller/recordings_screen_model.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qm {

class TranscriptEditorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool edited READ edited NOTIFY changed)
    Q_PROPERTY(bool hasTurns READ hasTurns NOTIFY changed)
    // The plain text as loaded or last saved (the editor starts from it).
    Q_PROPERTY(QString savedText READ savedText NOTIFY changed)
    // Each turn: {label, isAvatar, text} with text as loaded or saved.
    Q_PROPERTY(QVariantList turns READ turnsForView NOTIFY turnsChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString emotionBanner READ emotionBanner NOTIFY changed)
    Q_PROPERTY(QString messageTitle READ messageTitle NOTIFY messageChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(int messageSerial READ messageSerial NOTIFY messageChanged)
    // The recordings screen under the page: a voice tag's answer that lands after the page
    // was left is said there.
    Q_PROPERTY(qm::RecordingsScreenModel *messageSink READ messageSink WRITE setMessageSink NOTIFY changed)
public:
    explicit TranscriptEditorController(QObject *parent = nullptr);
    ~TranscriptEditorController() override;

    // Opens the transcript of the segment through the screen's recordings controller.
    Q_INVOKABLE void open(const QString &recordingId, const QString &segmentId);
    void open(std::shared_ptr<RecordingsController> controller, RecordingSegment segment);

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool dirty() const { return m_dirty; }
    bool edited() const { return m_edited; }
    bool hasTurns() const { return !m_turns.isEmpty(); }
    QString savedText() const { return m_savedText; }
    QVariantList turnsForView() const;
    QVariantList chips() const;
    QString emotionBanner() const;
    QString messageTitle() const { return m_messageTitle; }
    QString message() const { return m_message; }
    int messageSerial() const { return m_messageSerial; }
    const QVariantList &turns() const { return m_turns; }
    RecordingsScreenModel *messageSink() const { return m_messageSink; }
    void setMessageSink(RecordingsScreenModel *sink);

    // The editors' texts as the person types.
    Q_INVOKABLE void setPlainText(const QString &text);
    Q_INVOKABLE void setTurnText(int index, const QString &text);
    Q_INVOKABLE void save();
    // Whether a voice can be named now; says why not when it cannot.
    Q_INVOKABLE bool canTag();
    Q_INVOKABLE QString turnLabelText(int index) const;
    Q_INVOKABLE void tagSpeaker(int index, bool isSelf, const QString &label);

    QCoro::Task<void> saveNow();
    QCoro::Task<void> tagNow(int index, bool isSelf, QString label);

Q_SIGNALS:
    void changed();
    void turnsChanged();
    void messageChanged();
    // A save went through (the page lets go of the keyboard).
    void saved();

private:
    QCoro::Task<void> load();
    void recomputeDirty();
    void showMessage(const QString &title, const QString &text);

    std::shared_ptr<RecordingsController> m_controller;
    RecordingSegment m_segment;
    bool m_loading = true;
    bool m_saving = false;
    bool m_dirty = false;
    bool m_edited = false;
    QString m_savedText;
    QString m_text;
    QVariantList m_turns;
    QStringList m_turnTexts;
    QVariantList m_topEmotions;
    QString m_emotionStatus = QStringLiteral("none");
    std::optional<QVariantMap> m_sentimentAverage;
    QStringList m_topics;
    QString m_messageTitle, m_message;
    int m_messageSerial = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    QPointer<RecordingsScreenModel> m_messageSink;
};

} // namespace qm
