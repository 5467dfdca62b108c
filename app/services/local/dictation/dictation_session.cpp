#include "services/local/dictation/dictation_session.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace qm {

namespace {

// The part of a word from the letter or digit that follows its first n letters and
// digits; empty when there is none.
QString afterLetters(const QString &word, qsizetype n) {
    qsizetype seen = 0;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (!word[i].isLetterOrNumber())
            continue;
        if (seen == n)
            return word.mid(i);
        ++seen;
    }
    return {};
}

QStringList speechWords(const QString &text) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9' ]"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.toLower().replace(other, QStringLiteral(" ")).split(spaces, Qt::SkipEmptyParts);
}

QCoro::Task<void> stopQuietly(QPointer<VoiceStt> stt) {
    try {
        if (stt) {
            auto stopping = stt->stop();
            co_await std::move(stopping);
        }
    } catch (const std::exception &) {
        // Ending dictation does not depend on the recogniser stopping cleanly.
    }
}

} // namespace

void TextEditingController::setValue(TextEditingValue value) {
    if (value == m_value)
        return;
    m_value = std::move(value);
    Q_EMIT valueChanged();
}

DictationSession::DictationSession(VoiceStt *stt, TextEditingController *field, std::function<void()> onChanged,
                                   std::function<void(QString)> onFatal, QString localeId, QObject *parent)
    : QObject(parent), m_stt(stt), m_field(field), m_onChanged(std::move(onChanged)), m_onFatal(std::move(onFatal)),
      m_localeId(std::move(localeId)) {}

QString DictationSession::letters(const QString &text) {
    QString out;
    for (const QChar c : text.toLower()) {
        if (c.isLetterOrNumber())
            out.append(c);
    }
    return out;
}

bool DictationSession::sameSpeech(const QString &a, const QString &b) {
    const QStringList first = speechWords(a);
    const QStringList second = speechWords(b);
    if (first.isEmpty() || second.isEmpty())
        return false;
    const QSet<QString> shared =
        QSet<QString>(first.begin(), first.end()) & QSet<QString>(second.begin(), second.end());
    const double overlap = double(shared.size()) / double(std::max(first.size(), second.size()));
    return overlap >= 0.6;
}

QString DictationSession::join(const QStringList &texts, bool keepFirst) {
    QString out;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString text = i == 0 && keepFirst ? texts[i] : texts[i].trimmed();
        if (text.isEmpty())
            continue;
        if (out.isEmpty() || out.back().isSpace())
            out += text;
        else
            out += QLatin1Char(' ') + text;
    }
    return out;
}

QString DictationSession::visibleLive() const {
    if (m_skipLetters == 0)
        return m_live;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = m_live.split(spaces, Qt::SkipEmptyParts);
    QStringList shown;
    qsizetype counted = 0;
    qsizetype i = 0;
    for (; i < words.size() && counted < m_skipLetters; ++i) {
        const qsizetype count = letters(words[i]).size();
        if (counted + count > m_skipLetters) {
            const QString tail = afterLetters(words[i], m_skipLetters - counted);
            if (!tail.isEmpty())
                shown << tail;
        }
        counted += count;
    }
    for (; i < words.size(); ++i)
        shown << words[i];
    return shown.join(QLatin1Char(' '));
}

void DictationSession::render() {
    const QString spoken = join({m_committed, visibleLive()});
    const QString left = join({m_prefix, spoken}, true);
    const bool needsSpace = !m_suffix.isEmpty() && !spoken.isEmpty() && !m_suffix.front().isSpace();
    const QString text = left + (needsSpace ? QStringLiteral(" ") : QString()) + m_suffix;
    if (text != m_field->text())
        m_field->setValue({text, int(left.size()), int(left.size())});
    m_lastRendered = text;
    if (m_onChanged)
        m_onChanged();
}

void DictationSession::bank() {
    m_committed = join({m_committed, visibleLive()});
    m_live.clear();
    m_skipLetters = 0;
}

void DictationSession::splitAtCursor() {
    const TextEditingValue &value = m_field->value();
    qsizetype at = value.text.size();
    if (value.base >= 0 && value.extent >= 0)
        at = std::min<qsizetype>(std::max(value.base, value.extent), value.text.size());
    m_prefix = value.text.left(at);
    m_suffix = value.text.mid(at);
}

void DictationSession::rebaseOnEdit() {
    const QString shown = visibleLive();
    splitAtCursor();
    m_committed.clear();
    m_lastBankedLive.clear();
    m_skipLetters += letters(shown).size();
    m_lastRendered = m_field->text();
}

void DictationSession::onResult(const RecognitionResult &result) {
    if (!m_listening && !m_isStopping)
        return;
    const QString words = result.words.trimmed();
    if (result.isFinal && !m_lastBankedLive.isEmpty() && m_live.isEmpty() && sameSpeech(words, m_lastBankedLive)) {
        // The late transcript of the utterance a restart already banked: it replaces
        // that ending instead of repeating it.
        if (m_committed.endsWith(m_lastBankedLive))
            m_committed = m_committed.left(m_committed.size() - m_lastBankedLive.size()) + words;
        m_lastBankedLive.clear();
        render();
        return;
    }
    if (!result.isFinal && !words.isEmpty())
        m_lastBankedLive.clear();
    if (m_field->text() != m_lastRendered)
        rebaseOnEdit();
    if (!words.isEmpty())
        m_live = words;
    if (result.isFinal)
        bank();
    render();
    if (result.isFinal && m_isStopping && m_stopWaiter)
        m_stopWaiter->complete();
}

void DictationSession::onError(const RecognitionError &error) {
    if (!m_listening)
        return;
    if (error.message.contains(QStringLiteral("permission")) || error.message.contains(QStringLiteral("audio")))
        fail(QStringLiteral("Microphone access issue: ") + error.message);
    else if (error.permanent)
        // A recogniser that cannot start will never hear anything: showing "listening"
        // would promise words that cannot come.
        fail(error.message);
}

void DictationSession::onStatus(const QString &status) {
    if (status == QLatin1String("error") && m_listening) {
        fail(QStringLiteral("Dictation stopped \u2014 the speech engine failed."));
        return;
    }
    const bool ended = status == QLatin1String("done") || status == QLatin1String("notListening") ||
                       status == QLatin1String("stopped");
    if (ended && m_listening && !m_isStopping && !m_stt->isListening())
        spawn(restart());
}

QCoro::Task<bool> DictationSession::start() {
    if (m_listening)
        co_return true;
    auto stopping = m_stopRun.finished();
    co_await std::move(stopping);
    if (!(m_ready && m_stt->isAvailable())) {
        m_ready = m_stt->initialize([this](const RecognitionError &e) { onError(e); },
                                    [this](const QString &s) { onStatus(s); });
    }
    if (!m_ready)
        co_return false;
    splitAtCursor();
    m_committed.clear();
    m_live.clear();
    m_lastBankedLive.clear();
    m_skipLetters = 0;
    m_lastRendered = m_field->text();
    m_listening = true;
    try {
        const VoiceStt::ResultHandler handler = [this](const RecognitionResult &r) { onResult(r); };
        auto listening = m_stt->listen(handler);
        co_await std::move(listening);
    } catch (const std::exception &e) {
        m_listening = false;
        log::debug(QStringLiteral("[dictation] start failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> DictationSession::stop() {
    if (!m_listening && !m_stopRun.running())
        co_return;
    auto stopping = m_stopRun.join([this] { return runStop(); });
    co_await std::move(stopping);
}

QCoro::Task<void> DictationSession::runStop() {
    m_listening = false;
    m_isStopping = true;
    m_stopWaiter = Completer<void>();
    try {
        auto stopping = m_stt->stop();
        co_await std::move(stopping);
        if (m_stopWaiter) {
            // The last result, or 2.5 s without one: the last partial then counts.
            Completer<void> waiter = *m_stopWaiter;
            Clock::instance().schedule(kStopWaitMs, [waiter]() mutable { waiter.complete(); });
            co_await waiter;
        }
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[dictation] stop failed: ") + QString::fromUtf8(e.what()));
    }
    m_stopWaiter.reset();
    bank();
    render();
    m_isStopping = false;
}

void DictationSession::discard() {
    m_listening = false;
    m_isStopping = false;
    if (m_stopWaiter) {
        m_stopWaiter->complete();
        m_stopWaiter.reset();
    }
    spawn(stopQuietly(m_stt));
}

QCoro::Task<void> DictationSession::restart() {
    if (m_restarting)
        co_return;
    m_restarting = true;
    try {
        auto pause = delay(kRestartDelayMs);
        co_await std::move(pause);
        if (m_listening) {
            if (m_field->text() != m_lastRendered)
                rebaseOnEdit();
            m_lastBankedLive = visibleLive();
            bank();
            render();
            const VoiceStt::ResultHandler handler = [this](const RecognitionResult &r) { onResult(r); };
            auto listening = m_stt->listen(handler);
            co_await std::move(listening);
        }
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[dictation] restart failed: ") + QString::fromUtf8(e.what()));
        if (m_listening)
            fail(QStringLiteral("Speech recognition is no longer available."));
    }
    m_restarting = false;
}

void DictationSession::fail(const QString &message) {
    bank();
    render();
    m_listening = false;
    spawn(stopQuietly(m_stt));
    if (m_onFatal)
        m_onFatal(message);
}

} // namespace qm
