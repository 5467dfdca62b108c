#include "foundation/services.h"

namespace qm {

Services &Services::instance() {
    static Services services;
    return services;
}

Services::Entry *Services::find(const Key &k) {
    auto it = m_entries.find(k);
    return it == m_entries.end() ? nullptr : &it->second;
}

const Services::Entry *Services::find(const Key &k) const {
    auto it = m_entries.find(k);
    return it == m_entries.end() ? nullptr : &it->second;
}

void Services::store(const Key &k, Entry e, bool replace) {
    auto it = m_entries.find(k);
    if (it != m_entries.end()) {
        if (it->second.permanent && !replace)
            return; // first registration wins, as with a permanent put
        it->second = std::move(e);
        return;
    }
    m_entries.emplace(k, std::move(e));
}

bool Services::erase(const Key &k, bool force) {
    auto it = m_entries.find(k);
    if (it == m_entries.end())
        return false;
    if (it->second.permanent && !force)
        return false;
    // Move the value out first so that its destructor may use the container.
    auto doomed = std::move(it->second.value);
    m_entries.erase(it);
    doomed.reset();
    return true;
}

void Services::materialise(Entry &e) {
    if (!e.value && e.factory)
        e.value = e.factory();
}

void Services::watchOwner(const Key &k, QObject *owner) {
    if (!owner)
        return;
    QObject::connect(owner, &QObject::destroyed, owner, [this, k, owner]() {
        auto it = m_entries.find(k);
        // Only remove the entry this owner registered, not a later replacement.
        if (it != m_entries.end() && !it->second.permanent && it->second.owner.isNull())
            erase(k, false);
        Q_UNUSED(owner);
    });
}

void Services::clear() {
    auto doomed = std::move(m_entries);
    m_entries.clear();
    doomed.clear();
}

} // namespace qm
