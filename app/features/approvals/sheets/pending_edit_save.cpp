#include "features/approvals/sheets/pending_edit_save.h"

#include "foundation/clock.h"

namespace qm {

PendingEditSave::PendingEditSave(qint64 delayMs, Writer writer, QObject *parent)
    : QObject(parent), m_delayMs(delayMs), m_writer(std::move(writer)), m_timer(new Timer(this)) {
    connect(m_timer, &Timer::timeout, this, &PendingEditSave::flush);
}

void PendingEditSave::edit(const QString &key, const QVariant &value) {
    if (m_saved.contains(key) && m_saved.value(key) == value)
        m_changes.remove(key);
    else
        m_changes.insert(key, value);
    m_timer->stop();
    if (!m_changes.isEmpty())
        m_timer->start(m_delayMs);
}

void PendingEditSave::flush() {
    m_timer->stop();
    if (m_changes.isEmpty())
        return;
    const QVariantMap changes = m_changes;
    m_changes.clear();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        m_saved.insert(it.key(), it.value());
    if (m_writer)
        m_writer(changes);
}

void PendingEditSave::cancel() {
    m_timer->stop();
    m_changes.clear();
}

void PendingEditSave::flushWhenClosed(DialogRoute *route) {
    if (!route)
        return;
    connect(route, &DialogRoute::closed, this, &PendingEditSave::flush);
    connect(route, &QObject::destroyed, this, [this] { flush(); });
}

} // namespace qm
