#include "features/onboarding/avatar_name_check.h"

#include "features/onboarding/first_time_flow_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"

#include <QPointer>

namespace qm {

AvatarNameCheck::AvatarNameCheck(QObject *parent) : QObject(parent), m_debounce(std::make_unique<Timer>()) {
    connect(m_debounce.get(), &Timer::timeout, this, [this] {
        const QString trimmed = m_name.trimmed();
        if (!trimmed.isEmpty())
            spawn(check(trimmed, m_counter));
    });
}

AvatarNameCheck::~AvatarNameCheck() { close(); }

void AvatarNameCheck::setName(const QString &name) {
    ++m_counter;
    m_debounce->stop();
    m_name = name;
    m_available = false;
    m_checking = false;
    m_message.clear();
    Q_EMIT changed();
    if (!m_closed && !name.trimmed().isEmpty())
        m_debounce->start(kDebounceMs);
}

void AvatarNameCheck::close() {
    if (m_closed)
        return;
    m_closed = true;
    ++m_counter;
    m_debounce->stop();
}

QCoro::Task<void> AvatarNameCheck::check(QString name, int counter) {
    if (name.isEmpty())
        co_return;
    QPointer<AvatarNameCheck> self(this);
    m_checking = true;
    Q_EMIT changed();
    auto controller = FirstTimeFlowController::registered();
    QVariantMap answer;
    bool failed = false;
    try {
        answer = co_await controller->validateAvatarName(name);
    } catch (...) {
        failed = true;
    }
    if (!self || self->m_closed || self->m_counter != counter)
        co_return;
    if (failed) {
        m_available = false;
        m_message = QStringLiteral("Unable to validate display name. Please retry.");
    } else {
        m_available = readBool(answer, "available");
        m_message = readString(answer, "message");
    }
    m_checking = false;
    Q_EMIT changed();
}

} // namespace qm
