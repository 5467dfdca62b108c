#include "desktop/voice/desktop_voice_service.h"

#include "desktop/dock/agent_dock_controller.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/local/dictation/dictation_session.h"

#include <QKeySequence>
#include <QRegularExpression>
#include <QUuid>

#include <exception>

namespace qm {

namespace {

void say(const QString &message) { log::print(log::tagged(QStringLiteral("voice"), message)); }

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

} // namespace

void DesktopVoiceService::useHotKeys(std::unique_ptr<platform::GlobalHotKeys> keys) { m_hotKeys = std::move(keys); }

void DesktopVoiceService::useSpeechEngine(std::unique_ptr<platform::SpeechEngine> engine) {
    m_speech = std::move(engine);
}

QCoro::Task<void> DesktopVoiceService::start() {
    if (m_started)
        co_return;
    m_started = true;
    if (!m_hotKeys)
        m_hotKeys = platform::GlobalHotKeys::createForPlatform();
    connect(m_hotKeys.get(), &platform::GlobalHotKeys::activated, this, &DesktopVoiceService::onActivated);
    // Each chord gets its id when it is first registered, and keeps it.
    if (m_pushToTalkId.isEmpty())
        m_pushToTalkId = newId();
    if (m_summonAgentId.isEmpty())
        m_summonAgentId = newId();
    m_hotKeys->unregisterAll();
    if (!m_hotKeys->registerHotKey(m_pushToTalkId, QKeySequence(QStringLiteral("Ctrl+Shift+M"))))
        say(QStringLiteral("push-to-talk unavailable: ") + m_hotKeys->lastError());
    if (!m_hotKeys->registerHotKey(m_summonAgentId, QKeySequence(QStringLiteral("Ctrl+Shift+A"))))
        say(QStringLiteral("agent hotkey unavailable: ") + m_hotKeys->lastError());
    co_return;
}

QCoro::Task<void> DesktopVoiceService::ensureSpeech() {
    // The speech engine (and the voices it loads) is set up the first time something
    // may be read aloud, once; callers meanwhile wait for that one set-up.
    if (m_speechTried && !m_speechSetUp.running())
        co_return;
    m_speechTried = true;
    auto settingUp = m_speechSetUp.join([this] { return initSpeech(); });
    co_await std::move(settingUp);
}

QCoro::Task<void> DesktopVoiceService::initSpeech() {
    std::exception_ptr failure;
    try {
        if (!m_speech)
            m_speech = platform::SpeechEngine::createForPlatform();
        // The voice as the system sets it up: normal rate, full volume, normal pitch.
        auto settingUp = m_speech->setUp(1.0, 1.0, 1.0);
        co_await std::move(settingUp);
        m_speechReady = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        say(QStringLiteral("text-to-speech unavailable: ") + log::describe(failure));
}

void DesktopVoiceService::onActivated(const QString &id) {
    if (id == m_pushToTalkId)
        pushToTalk();
    else if (id == m_summonAgentId)
        summonAgent();
}

void DesktopVoiceService::summonAgent() {
    AgentDockController::ensureRegistered();
    AgentDockController::to().run(QStringLiteral("open"));
}

void DesktopVoiceService::pushToTalk() {
    AgentDockController::ensureRegistered();
    AgentDockController::to().run(QStringLiteral("open"));
    // The answer to what is dictated now is read aloud: the voice gets ready meanwhile.
    spawn(ensureSpeech());
    spawn(onHotkey());
}

QCoro::Task<void> DesktopVoiceService::onHotkey() {
    if (m_speaking)
        stopSpeaking();
    auto showing = showAgent();
    co_await std::move(showing);
    const std::shared_ptr<SearchAgentController> found = Services::instance().tryFind<SearchAgentController>();
    if (!found)
        co_return;
    QPointer<SearchAgentController> agent(found.get());
    watchForReplies(agent);
    const quint64 press = ++m_presses;
    if (m_listening) {
        m_listening = false;
        auto stopping = agent->stopDictation();
        co_await std::move(stopping);
        if (!agent)
            co_return;
        TextEditingController *field = agent->composerField();
        if (!field || field->text().trimmed().isEmpty())
            co_return;
        m_awaitingReply = true;
        const int end = int(field->text().size());
        field->setSelection(end, end);
        agent->focusComposer();
        co_return;
    }
    m_listening = true;
    if (!agent->isRecording())
        spawn(startDictation(agent, press));
}

// Starts dictation. When it did not start (no microphone, no recogniser), the chat
// has told the person, and push-to-talk goes back to idle so that the next press
// tries again rather than counting as the stop of a dictation that never ran.
QCoro::Task<void> DesktopVoiceService::startDictation(QPointer<SearchAgentController> agent, quint64 press) {
    auto starting = agent->toggleRecording();
    co_await std::move(starting);
    if (press != m_presses || !m_listening)
        co_return;
    if (!agent || !agent->isRecording()) {
        m_listening = false;
        say(QStringLiteral("dictation did not start"));
    }
}

QCoro::Task<void> DesktopVoiceService::showAgent() {
    std::exception_ptr failure;
    try {
        AgentDockController::ensureRegistered();
        auto opening = AgentDockController::to().open();
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && DesktopShellController::isRegistered())
        DesktopShellController::ensureRegistered().go(QmDest::agent);
}

// Follows the chat's streaming flag: an answer that starts clears "settled"; the
// first one to finish while a push-to-talk message waits for its answer is spoken.
void DesktopVoiceService::watchForReplies(SearchAgentController *agent) {
    if (!agent || (agent == m_watched && m_watcher))
        return;
    disconnect(m_watcher);
    m_watched = agent;
    m_wasStreaming = agent->isStreaming();
    m_watcher = connect(agent, &SearchAgentController::turnChanged, this, [this] {
        if (!m_watched)
            return;
        const bool streaming = m_watched->isStreaming();
        if (streaming == m_wasStreaming)
            return;
        m_wasStreaming = streaming;
        if (streaming) {
            m_answerSettled = false;
            return;
        }
        if (m_answerSettled || !m_awaitingReply)
            return;
        m_answerSettled = true;
        m_awaitingReply = false;
        QString answer = m_watched->liveText().trimmed();
        if (answer.isEmpty())
            answer = m_watched->responseText().trimmed();
        if (!answer.isEmpty())
            spawn(speak(answer));
    });
}

QCoro::Task<void> DesktopVoiceService::speak(QString text) {
    auto settingUp = ensureSpeech();
    co_await std::move(settingUp);
    if (!m_speechReady || !m_speech)
        co_return;
    const QString cleaned = forSpeech(text);
    if (cleaned.isEmpty())
        co_return;
    m_speaking = true;
    std::exception_ptr failure;
    try {
        auto speaking = m_speech->speak(cleaned);
        co_await std::move(speaking);
    } catch (...) {
        failure = std::current_exception();
    }
    m_speaking = false;
    if (failure)
        say(QStringLiteral("speak failed: ") + log::describe(failure));
}

void DesktopVoiceService::stopSpeaking() {
    if (!m_speechReady || !m_speech)
        return;
    try {
        m_speech->stop();
    } catch (...) {
    }
    m_speaking = false;
}

QString DesktopVoiceService::forSpeech(const QString &text) {
    static const QRegularExpression fenced(QStringLiteral("```[\\s\\S]*?```"));
    static const QRegularExpression image(QStringLiteral("!\\[[^\\]]*\\]\\([^)]*\\)"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\([^)]*\\)"));
    static const QRegularExpression address(QStringLiteral("https?://\\S+"));
    static const QRegularExpression markup(QStringLiteral("[*_`#>]"));
    static const QRegularExpression bullet(QStringLiteral("^\\s*[-•]\\s+"), QRegularExpression::MultilineOption);
    static const QRegularExpression numbered(QStringLiteral("^\\s*\\d+[.)]\\s+"), QRegularExpression::MultilineOption);
    static const QRegularExpression paragraphs(QStringLiteral("\\n{2,}"));
    static const QRegularExpression spaces(QStringLiteral("[ \\t]+"));

    QString out = text;
    out.replace(fenced, QStringLiteral(" (code omitted) "));
    out.replace(image, QStringLiteral(" "));
    out.replace(link, QStringLiteral("\\1"));
    out.replace(address, QStringLiteral(" a link "));
    out.replace(markup, QString());
    out.replace(bullet, QString());
    out.replace(numbered, QString());
    out.replace(paragraphs, QStringLiteral(". "));
    out.replace(spaces, QStringLiteral(" "));
    out = out.trimmed();
    if (out.size() <= kSpokenChars)
        return out;
    // Cut at the last sentence end that starts at or before the limit, unless that
    // would leave too little; the rest stays on screen.
    qsizetype end = -1;
    for (qsizetype i = qMin<qsizetype>(kSpokenChars, out.size() - 1); i >= 0; --i) {
        const QChar c = out.at(i);
        if (c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?')) {
            end = i;
            break;
        }
    }
    const QString kept = end > kShortestCut ? out.left(end + 1) : out.left(kSpokenChars);
    return kept + QStringLiteral(" The rest is on screen.");
}

void DesktopVoiceService::resetForTests() {
    disconnect(m_watcher);
    if (m_hotKeys)
        disconnect(m_hotKeys.get(), nullptr, this, nullptr);
    m_hotKeys.reset();
    m_speech.reset();
    m_pushToTalkId.clear();
    m_summonAgentId.clear();
    m_started = false;
    m_speechReady = false;
    m_speechSetUp.forget();
    m_speechTried = false;
    m_awaitingReply = false;
    m_listening = false;
    m_answerSettled = true;
    m_wasStreaming = false;
    m_presses = 0;
    m_watched = nullptr;
    m_speaking = false;
}

} // namespace qm
