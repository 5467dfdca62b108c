#include "features/onboarding/avatar_confirmation.h"

#include "features/onboarding/first_time_flow_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/avatar/avatar_gate.h"

#include <QPointer>

namespace qm {

AvatarConfirmation::AvatarConfirmation(QObject *parent)
    : QObject(parent), m_controller(FirstTimeFlowController::registered()), m_poll(std::make_unique<Timer>()),
      m_messages(std::make_unique<Timer>()), m_watchdog(std::make_unique<Timer>()) {
    connect(m_controller.get(), &FirstTimeFlowController::generationChanged, this,
            &AvatarConfirmation::onControllerChanged);
    connect(m_controller.get(), &FirstTimeFlowController::inputsChanged, this, &AvatarConfirmation::changed);
    connect(m_poll.get(), &Timer::timeout, this, [this] {
        if (m_shown)
            m_controller->pollAvatarStatus();
    });
    connect(m_messages.get(), &Timer::timeout, this, [this] {
        if (!m_shown)
            return;
        m_messageIndex = (m_messageIndex + 1) % int(loadingMessages().size());
        Q_EMIT changed();
    });
    connect(m_watchdog.get(), &Timer::timeout, this, &AvatarConfirmation::onWatchdog);
}

AvatarConfirmation::~AvatarConfirmation() { close(); }

const QStringList &AvatarConfirmation::loadingMessages() {
    static const QStringList messages = {
        QStringLiteral("Infusing cosmic energy..."), QStringLiteral("Weaving your avatar DNA..."),
        QStringLiteral("Channeling the universe..."), QStringLiteral("Aligning the chakras..."),
        QStringLiteral("Summoning your alter ego...")};
    return messages;
}

bool AvatarConfirmation::ready() const {
    const QVariantMap avatar = m_controller->generatedAvatar();
    return !avatar.isEmpty() && readBool(avatar, "success") && avatar.contains(QStringLiteral("image_url")) &&
           (avatar.contains(QStringLiteral("name")) || !m_controller->name().isEmpty());
}

bool AvatarConfirmation::failed() const { return m_controller->generationFailed(); }
bool AvatarConfirmation::generating() const { return m_controller->isGenerating(); }
QString AvatarConfirmation::imageUrl() const { return readString(m_controller->generatedAvatar(), "image_url"); }

QString AvatarConfirmation::name() const {
    const QString name = readString(m_controller->generatedAvatar(), "name");
    return name.isEmpty() ? m_controller->name() : name;
}

QString AvatarConfirmation::description() const { return readString(m_controller->generatedAvatar(), "description"); }

bool AvatarConfirmation::watchdogInstalled() const { return m_watchdog->isActive(); }
bool AvatarConfirmation::polling() const { return m_poll->isActive(); }

void AvatarConfirmation::open() {
    if (m_shown)
        return;
    m_shown = true;
    m_pulsing = true;
    m_poll->startPeriodic(kPollMs);
    m_messages->startPeriodic(kMessageMs);
    Q_EMIT changed();
    spawn(resume());
}

void AvatarConfirmation::close() {
    m_shown = false;
    m_pulsing = false;
    m_poll->stop();
    m_messages->stop();
    m_watchdog->stop();
}

void AvatarConfirmation::onControllerChanged() {
    if ((ready() || failed()) && m_pulsing) {
        // Failure shows before ready; either way the waiting look ends.
        m_pulsing = false;
        m_poll->stop();
        m_messages->stop();
    }
    Q_EMIT changed();
}

QCoro::Task<void> AvatarConfirmation::resume() {
    QPointer<AvatarConfirmation> self(this);
    auto controller = m_controller;
    if (controller->executionId().isEmpty()) {
        const bool adopted = co_await controller->checkAndResumePendingAvatarTask();
        if (!adopted)
            co_return;
    }
    if (!self || !self->m_shown)
        co_return;
    const QString status = co_await controller->recoverPendingTaskFromServer();
    if (!self || !self->m_shown)
        co_return;
    if (status == QLatin1String("not_found")) {
        Q_EMIT self->startOverRequested();
        co_return;
    }
    self->installWatchdog();
}

void AvatarConfirmation::installWatchdog() {
    if (!m_watchdog->isActive())
        m_watchdog->startPeriodic(kWatchdogMs);
}

void AvatarConfirmation::onWatchdog() {
    if (!m_shown) {
        m_watchdog->stop();
        return;
    }
    if (!readBool(m_controller->generatedAvatar(), "success") && !m_controller->generationFailed()) {
        if (m_controller->expireIfOverdue())
            return;
        if (!m_controller->executionId().isEmpty()) {
            auto ask = [](std::shared_ptr<FirstTimeFlowController> c) -> QCoro::Task<void> {
                co_await c->recoverPendingTaskFromServer();
            };
            spawn(ask(m_controller));
        }
        return;
    }
    m_watchdog->stop();
}

void AvatarConfirmation::tryAgain() { spawn(tryAgainTask()); }

QCoro::Task<void> AvatarConfirmation::tryAgainTask() {
    QPointer<AvatarConfirmation> self(this);
    auto controller = m_controller;
    controller->resetGenerationState();
    co_await controller->clearPendingAvatarTask();
    if (!self)
        co_return;
    m_poll->startPeriodic(kPollMs);
    m_watchdog->stop();
    controller->setIsGenerating(true);
    co_await controller->startAvatarGenerationEarly();
    if (self && self->m_shown)
        self->installWatchdog();
}

void AvatarConfirmation::startOver() { spawn(startOverTask()); }

QCoro::Task<void> AvatarConfirmation::startOverTask() {
    QPointer<AvatarConfirmation> self(this);
    auto controller = m_controller;
    controller->resetGenerationState();
    co_await controller->clearPendingAvatarTask();
    if (self)
        Q_EMIT self->startOverRequested();
}

void AvatarConfirmation::enter() {
    if (!ready() || m_completing)
        return;
    spawn(enterTask());
}

QCoro::Task<void> AvatarConfirmation::enterTask() {
    if (m_completing)
        co_return;
    m_completing = true;
    Q_EMIT changed();
    QPointer<AvatarConfirmation> self(this);
    auto controller = m_controller;
    co_await controller->completeOnboarding();
    const bool through = co_await AvatarGate::ensureAvatar();
    if (through && self)
        Q_EMIT self->journalRequested();
}

} // namespace qm
