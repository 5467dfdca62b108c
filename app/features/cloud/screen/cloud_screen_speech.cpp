// Speaking to the remote computer: dictation runs here, the pill shows the words as
// they are recognised, and only the final text is typed on the other side (as the
// typing rules send it), optionally followed by Enter.

#include "features/cloud/screen/cloud_screen_page.h"

#include "features/cloud/input/remote_input_rules.h"
#include "foundation/async.h"
#include "services/local/dictation/dictation_toggle.h"

#include <QPointer>

namespace qm {

DictationToggle &CloudScreenPageModel::mic() {
    if (!m_mic) {
        QPointer<CloudScreenPageModel> self(this);
        m_mic = new DictationToggle(
            m_speechText,
            [self](const QString &error) {
                if (self)
                    self->toast(error);
            },
            this);
        connect(m_mic, &DictationToggle::changed, this, [this] {
            if (!m_closing)
                Q_EMIT changed();
        });
    }
    return *m_mic;
}

bool CloudScreenPageModel::micListening() const { return m_mic && m_mic->listening(); }

bool CloudScreenPageModel::speechHasWords() const { return !m_speechText->text().trimmed().isEmpty(); }

QString CloudScreenPageModel::speechLine() const {
    const QString words = m_speechText->text().trimmed();
    if (!words.isEmpty())
        return words;
    return m_speechFinishing ? QStringLiteral("Finishing…") : QStringLiteral("Listening… speak now");
}

QString CloudScreenPageModel::speakLabel() const {
    return m_speaking ? QStringLiteral("Insert what you said") : QStringLiteral("Speak to the computer");
}

void CloudScreenPageModel::toggleSpeak() { spawn(toggleSpeakNow()); }

void CloudScreenPageModel::finishSpeech(bool pressEnter) { spawn(finishSpeechNow(pressEnter)); }

QCoro::Task<void> CloudScreenPageModel::toggleSpeakNow() {
    if (m_closing)
        co_return;
    if (m_speaking) {
        auto finishing = finishSpeechNow(false);
        co_await std::move(finishing);
        co_return;
    }
    QPointer<CloudScreenPageModel> self(this);
    m_speechText->setText(QString());
    ++m_speechRound;
    m_speaking = true;
    Q_EMIT changed();
    DictationToggle &toggle = mic();
    auto starting = toggle.start();
    co_await std::move(starting);
    if (!self || m_closing)
        co_return;
    if (!toggle.listening() && !m_speechFinishing && m_speaking) {
        m_speaking = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> CloudScreenPageModel::finishSpeechNow(bool pressEnter) {
    if (m_speechFinishing || m_closing)
        co_return;
    QPointer<CloudScreenPageModel> self(this);
    const quint64 round = m_speechRound;
    m_speechFinishing = true;
    Q_EMIT changed();
    auto stopping = mic().stop();
    co_await std::move(stopping);
    // The page was closed, or the words cancelled, while the dictation stopped:
    // nothing goes out.
    if (!self || m_closing || round != m_speechRound)
        co_return;
    const QString text = m_speechText->text().trimmed();
    m_speechText->setText(QString());
    m_speechFinishing = false;
    m_speaking = false;
    Q_EMIT changed();
    if (text.isEmpty())
        co_return;
    emitText(text);
    if (pressEnter) {
        for (const QVariantMap &m : remote_view::keyPress(66))
            send(m);
    }
}

void CloudScreenPageModel::cancelSpeech() {
    ++m_speechRound;
    if (m_mic)
        m_mic->discard();
    m_speechText->setText(QString());
    m_speaking = false;
    m_speechFinishing = false;
    Q_EMIT changed();
}

} // namespace qm
