#pragma once
// Dictation into one text field at its cursor while the person may keep typing,
// moving the cursor or deleting in the same field. The session splits the field at the
// insertion point (prefix, suffix), writes what was said in between (settled speech
// and the live words of the utterance being spoken) and, whenever the person edited
// the field since its last write, takes the field as it is now as the new ground and
// hides the words of the current utterance that the person's text already holds.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "foundation/async.h"
#include "services/local/dictation/voice_stt.h"

namespace qm {

// The value of a text field: its text and its selection (base and extent offsets in
// UTF-16 units; negative when there is no valid selection).
struct TextEditingValue {
    QString text;
    int base = -1;
    int extent = -1;
    bool operator==(const TextEditingValue &) const = default;
};

class TextEditingController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY valueChanged)
    Q_PROPERTY(int cursor READ cursor NOTIFY valueChanged)
public:
    using QObject::QObject;
    const TextEditingValue &value() const { return m_value; }
    void setValue(TextEditingValue value);
    QString text() const { return m_value.text; }
    // Sets the text with the cursor at its end.
    void setText(const QString &text) { setValue({text, int(text.size()), int(text.size())}); }
    int cursor() const { return m_value.extent; }
    Q_INVOKABLE void setSelection(int base, int extent) { setValue({m_value.text, base, extent}); }

Q_SIGNALS:
    void valueChanged();

private:
    TextEditingValue m_value;
};

class DictationSession : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kStopWaitMs = 2'500;
    static constexpr qint64 kRestartDelayMs = 100;

    DictationSession(VoiceStt *stt, TextEditingController *field, std::function<void()> onChanged,
                     std::function<void(QString)> onFatal, QString localeId = QStringLiteral("en_US"),
                     QObject *parent = nullptr);

    QCoro::Task<bool> start();
    QCoro::Task<void> stop();
    void discard();
    bool isStopping() const { return m_isStopping; }
    bool isListening() const { return m_listening; }

    // The letters and digits of a text, lower-cased.
    static QString letters(const QString &text);
    // Whether two texts say mostly the same words (shared distinct words over the longer
    // word count, at least 0.6).
    static bool sameSpeech(const QString &a, const QString &b);
    // Texts trimmed (the first kept as it is when keepFirst), empty ones skipped, joined
    // by one space unless the text so far ends with white space.
    static QString join(const QStringList &texts, bool keepFirst = false);

    // Reached through the recognition front.
    void onResult(const RecognitionResult &result);
    void onError(const RecognitionError &error);
    void onStatus(const QString &status);

private:
    QString visibleLive() const;
    void render();
    void bank();
    void rebaseOnEdit();
    void splitAtCursor();
    QCoro::Task<void> runStop();
    QCoro::Task<void> restart();
    void fail(const QString &message);

    VoiceStt *m_stt;
    TextEditingController *m_field;
    std::function<void()> m_onChanged;
    std::function<void(QString)> m_onFatal;
    QString m_localeId;

    bool m_ready = false;
    bool m_listening = false;
    bool m_isStopping = false;
    bool m_restarting = false;
    QString m_prefix;
    QString m_suffix;
    QString m_committed;
    QString m_live;
    qsizetype m_skipLetters = 0;
    QString m_lastRendered;
    QString m_lastBankedLive;
    std::optional<Completer<void>> m_stopWaiter;
    SharedRun m_stopRun;
};

} // namespace qm
