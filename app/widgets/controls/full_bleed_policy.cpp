#include "widgets/controls/full_bleed_policy.h"

#include "foundation/services.h"

#include <QQmlEngine>

namespace qm {

FullBleedPolicy &FullBleedPolicy::instance() {
    return StaticService<FullBleedPolicy>::instance([] { return new FullBleedPolicy(); });
}

FullBleedPolicy *FullBleedPolicy::create(QQmlEngine *, QJSEngine *) {
    FullBleedPolicy *policy = &instance();
    QQmlEngine::setObjectOwnership(policy, QQmlEngine::CppOwnership);
    return policy;
}

int FullBleedPolicy::enter() {
    const int before = m_depth;
    ++m_depth;
    Q_EMIT depthChanged(m_depth);
    return before;
}

void FullBleedPolicy::exit() {
    if (m_depth <= 0)
        return;
    --m_depth;
    Q_EMIT depthChanged(m_depth);
}

} // namespace qm
