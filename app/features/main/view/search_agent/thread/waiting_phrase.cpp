#include "features/main/view/search_agent/thread/waiting_phrase.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/chat/waiting_phrases.h"

namespace qm {

namespace {

WaitingPhrase::Probe &probe() {
    static WaitingPhrase::Probe p;
    return p;
}

} // namespace

void WaitingPhrase::setProbe(Probe p) { probe() = std::move(p); }

WaitingPhrase::WaitingPhrase(QObject *parent)
    : QObject(parent), m_slowTimer(new Timer(this)), m_checkTimer(new Timer(this)) {
    connect(m_slowTimer, &Timer::timeout, this, [this] {
        m_slow = true;
        Q_EMIT changed();
        check();
        m_checkTimer->startPeriodic(kCheckEveryMs);
    });
    connect(m_checkTimer, &Timer::timeout, this, [this] { check(); });
    m_slowTimer->start(kSlowAfterMs);
}

WaitingPhrase::~WaitingPhrase() { *m_alive = false; }

QString WaitingPhrase::text() const {
    if (m_offline)
        return QStringLiteral("You're offline. It will carry on when you're back online.");
    if (m_slow)
        return QStringLiteral("The model is taking longer than usual.");
    return QStringLiteral("Waiting for your companion.");
}

void WaitingPhrase::check() {
    if (m_checking)
        return;
    m_checking = true;
    auto run = [](WaitingPhrase *self, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
        bool reachable = false;
        try {
            auto asking = probe() ? probe()() : WaitingPhrases::reachable();
            reachable = co_await std::move(asking);
        } catch (...) {
            reachable = false;
        }
        if (alive.expired() || !*alive.lock())
            co_return;
        self->m_checking = false;
        if (self->m_offline == reachable) {
            self->m_offline = !reachable;
            Q_EMIT self->changed();
        }
    };
    spawn(run(this, m_alive));
}

} // namespace qm
