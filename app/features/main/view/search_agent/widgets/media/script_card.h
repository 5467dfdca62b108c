#pragma once
// The state of the chat's card for a script the agent wrote for the person to record
// (QML ScriptCardState): the words in an editable field saved to the person's script
// record (users/{uid}/video_scripts/{scriptId}) 1200 ms after the last change, on Save,
// when the field loses focus and before "Record on your phone"; changes that reach the
// record from elsewhere come back into the card, never over edits the person is making.
// Without a script id the card is read-only and saves nothing.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;
namespace platform {
class ListenerRegistration;
}

// The trimmed title, or "Script" when it is blank.
QString scriptCardTitleOf(const QString &title);
// How many lines of the field fit with the whole card in the visible extent, 3 to 12.
int scriptLinesThatFit(double cardHeight, double fieldHeight, double visibleExtent, double lineHeight);

// The helpers of the script views (QML singleton ScriptCards).
class ScriptCards : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString titleOf(const QString &title) const { return scriptCardTitleOf(title); }
    Q_INVOKABLE int linesThatFit(double cardHeight, double fieldHeight, double visible, double lineHeight) const {
        return scriptLinesThatFit(cardHeight, fieldHeight, visible, lineHeight);
    }
    // The text as it is, onto the clipboard.
    Q_INVOKABLE void copy(const QString &text) const;
};

class ScriptCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The turn's "record_video" event: "script", "title", "scriptId".
    Q_PROPERTY(QVariantMap event READ event WRITE setEvent NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY changed)
    Q_PROPERTY(int statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY changed)
    Q_PROPERTY(bool canRecord READ canRecord NOTIFY changed)

public:
    static constexpr qint64 kDebounceMs = 1200;
    static constexpr const char *kSaveFailed = "Couldn't save your changes. Check your connection and try again.";
    static constexpr const char *kRecordNote =
        "Open this chat in the Quillmere app on your phone and tap Record it. Your changes are saved.";

    explicit ScriptCardState(QObject *parent = nullptr);
    ~ScriptCardState() override;

    QVariantMap event() const { return m_event; }
    void setEvent(const QVariantMap &event);
    QString text() const { return m_text; }
    QString title() const { return scriptCardTitleOf(m_title); }
    QString scriptId() const;
    bool editable() const { return !scriptId().isEmpty(); }
    bool dirty() const { return editable() && m_text.trimmed() != m_saved.trimmed(); }
    bool saving() const { return m_inFlight != nullptr; }
    QString statusWord() const;
    int statusTone() const;
    QString message() const { return m_message; }
    bool messageIsError() const { return m_messageIsError; }
    bool canRecord() const { return !m_text.trimmed().isEmpty(); }

    // The field's text after a change (a moved cursor changes nothing).
    Q_INVOKABLE void typed(const QString &text);
    Q_INVOKABLE void save();
    Q_INVOKABLE void focusLost();
    Q_INVOKABLE void record();

    QCoro::Task<bool> saveNow();
    // Updates the record's "script", "updatedAt" and "updatedBy" ("desktop"); false when
    // nobody is signed in, the id is empty or the update fails (a record that does not
    // exist is never made).
    static QCoro::Task<bool> saveToRecord(QString scriptId, QString text);

signals:
    void changed();
    // The record brought words the field takes.
    void textReplaced(const QString &text);

private:
    void listen();
    void onRecord(const QVariantMap &data);
    QCoro::Task<void> runRecord();

    struct InFlight;
    QVariantMap m_event;
    QString m_text;
    QString m_lastText;
    QString m_saved;
    QString m_title;
    bool m_savedHere = false;
    QString m_message;
    bool m_messageIsError = false;
    std::shared_ptr<InFlight> m_inFlight;
    std::unique_ptr<Timer> m_debounce;
    std::unique_ptr<platform::ListenerRegistration> m_listener;
    bool m_started = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
