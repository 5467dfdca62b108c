#pragma once
// The desktop's voice: two system-wide hot keys and the agent's answers read aloud.
//
// Ctrl+Shift+A opens the agent dock from anywhere. Ctrl+Shift+M is push-to-talk, a
// toggle: the first press opens the dock and starts dictation into the agent chat's
// composer; the second stops it and leaves the text in the composer, focused with the
// caret at its end, for the person to send. The first answer that finishes streaming
// after such a message is read aloud, cleaned of markdown, code and links and cut to
// about 700 characters. Ctrl+M inside the window does the same as Ctrl+Shift+M.
//
// The chat itself belongs to the agent chat controller; this service only drives it,
// and does nothing with the chat while none is registered. A hot key that cannot be
// grabbed and a speech engine that is missing each cost one "[voice] " line: the rest
// goes on (no speech engine: nothing is ever spoken).
//
// A dictation that fails to start does not leave push-to-talk listening: the next
// press starts it again instead of being taken for the second press.

#include "foundation/async.h"
#include "foundation/services.h"
#include "platform/desktop/global_hotkeys.h"
#include "platform/desktop/text_to_speech.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class SearchAgentController;

class DesktopVoiceService : public QObject {
    Q_OBJECT
public:
    static constexpr int kSpokenChars = 700;
    static constexpr int kShortestCut = 200;

    static DesktopVoiceService &instance() { return StaticService<DesktopVoiceService>::instance(); }

    // The hot keys and the speech engine to use (before start; by default the
    // platform's own).
    void useHotKeys(std::unique_ptr<platform::GlobalHotKeys> keys);
    void useSpeechEngine(std::unique_ptr<platform::SpeechEngine> engine);

    // Registers the hot keys; only the first call does anything. Speech is set up on
    // first use (a push-to-talk press, or the first text to speak).
    QCoro::Task<void> start();
    // What Ctrl+Shift+M does: opens the dock and starts or stops dictation.
    void pushToTalk();
    // Speaks a text after cleaning it; completes when the utterance has ended, at once
    // when speech is not ready or nothing is left to say.
    QCoro::Task<void> speak(QString text);
    void stopSpeaking();

    // The text as it is read aloud (see the top of this file).
    static QString forSpeech(const QString &text);

    bool isStarted() const { return m_started; }
    bool isSpeechReady() const { return m_speechReady; }
    bool isListening() const { return m_listening; }
    bool isAwaitingReply() const { return m_awaitingReply; }
    bool isSpeaking() const { return m_speaking; }
    // The ids the two chords are registered under.
    QString pushToTalkId() const { return m_pushToTalkId; }
    QString summonAgentId() const { return m_summonAgentId; }

    // A press of push-to-talk after the dock opened (tests wait for it).
    QCoro::Task<void> onHotkey();

    void resetForTests();

private:
    QCoro::Task<void> ensureSpeech();
    QCoro::Task<void> initSpeech();
    QCoro::Task<void> showAgent();
    QCoro::Task<void> startDictation(QPointer<SearchAgentController> agent, quint64 press);
    void summonAgent();
    void watchForReplies(SearchAgentController *agent);
    void onActivated(const QString &id);

    std::unique_ptr<platform::GlobalHotKeys> m_hotKeys;
    std::unique_ptr<platform::SpeechEngine> m_speech;
    QString m_pushToTalkId;
    QString m_summonAgentId;
    bool m_started = false;
    bool m_speechReady = false;
    bool m_speechTried = false;
    SharedRun m_speechSetUp;
    bool m_awaitingReply = false;
    bool m_listening = false;
    bool m_answerSettled = true;
    bool m_wasStreaming = false;
    quint64 m_presses = 0;
    QPointer<SearchAgentController> m_watched;
    QMetaObject::Connection m_watcher;
    bool m_speaking = false;
};

} // namespace qm
