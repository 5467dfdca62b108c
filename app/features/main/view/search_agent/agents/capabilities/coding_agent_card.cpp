#include "coding_agent_card.h"

#include "foundation/async.h"
#include "services/device/coding/codex_runtime.h"

#include <cmath>

namespace qm {

CodingAgentCardModel::CodingAgentCardModel(QObject *parent) : QObject(parent), m_state(CodingAgentState::off) {
    connect(&CodexRuntime::instance(), &CodexRuntime::changed, this, [this] { spawn(refreshAsync()); });
    spawn(refreshAsync());
}

CodingAgentCardModel::~CodingAgentCardModel() { *m_alive = false; }

QString CodingAgentCardModel::sizeText(qint64 bytes) {
    if (bytes == 0)
        return {};
    return QStringLiteral("%1 MB on disk").arg(std::llround(double(bytes) / 1048576.0));
}

QString CodingAgentCardModel::stateLineFor(CodingAgentState state, const QString &model) {
    switch (state) {
    case CodingAgentState::off:
        return QStringLiteral("Off. Turning it on downloads about 130 MB once, and uses about 350 MB of disk.");
    case CodingAgentState::notInstalled:
        return QStringLiteral("On — not downloaded yet.");
    case CodingAgentState::installing:
        return QStringLiteral("Setting it up…");
    case CodingAgentState::ready:
        return QStringLiteral("On, using ") + model + QStringLiteral(".");
    case CodingAgentState::failed:
        return QStringLiteral("Could not finish setting it up.");
    }
    return {};
}

QString CodingAgentCardModel::stateWord() const { return codingAgentStateName(m_state); }

QString CodingAgentCardModel::stateLine() const { return stateLineFor(m_state, CodexRuntime::instance().model()); }

bool CodingAgentCardModel::switchOn() const { return m_state != CodingAgentState::off; }

QString CodingAgentCardModel::readyLine() const {
    QString line = QStringLiteral("Ready · version ") + QString::fromLatin1(CodexRuntime::kVersion);
    const QString size = sizeText(m_bytes);
    if (!size.isEmpty())
        line += QStringLiteral(" · ") + size;
    return line;
}

QCoro::Task<void> CodingAgentCardModel::refreshAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    auto reading = CodexRuntime::instance().state();
    const CodingAgentState state = co_await std::move(reading);
    qint64 bytes = 0;
    if (state == CodingAgentState::ready) {
        auto measuring = CodexRuntime::instance().installedBytes();
        bytes = co_await std::move(measuring);
    }
    if (!*alive)
        co_return;
    m_state = state;
    m_bytes = bytes;
    Q_EMIT changed();
}

std::function<void(QString)> CodingAgentCardModel::progressSink() {
    const std::shared_ptr<bool> alive = m_alive;
    return [this, alive](QString text) {
        // A progress text that arrives after the card closed changes nothing.
        if (!*alive)
            return;
        m_progress = text;
        Q_EMIT changed();
    };
}

void CodingAgentCardModel::toggle(bool on) {
    if (m_state != CodingAgentState::installing)
        spawn(toggleAsync(on));
}

QCoro::Task<void> CodingAgentCardModel::toggleAsync(bool on) {
    const std::shared_ptr<bool> alive = m_alive;
    m_state = on ? CodingAgentState::installing : CodingAgentState::off;
    m_progress = on ? QStringLiteral("Starting…") : QString();
    Q_EMIT changed();
    auto setting = CodexRuntime::instance().setEnabled(on, progressSink());
    co_await std::move(setting);
    if (!*alive)
        co_return;
    m_progress.clear();
    auto refreshing = refreshAsync();
    co_await std::move(refreshing);
}

void CodingAgentCardModel::retry() { spawn(retryAsync()); }

QCoro::Task<void> CodingAgentCardModel::retryAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    m_progress = QStringLiteral("Starting…");
    Q_EMIT changed();
    auto installing = CodexRuntime::instance().install(progressSink());
    co_await std::move(installing);
    if (!*alive)
        co_return;
    m_progress.clear();
    auto refreshing = refreshAsync();
    co_await std::move(refreshing);
}

} // namespace qm
