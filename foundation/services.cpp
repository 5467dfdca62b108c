#include "foundation/services.h"

namespace qm {

void ServiceNotFound::raise(const char *typeName) {
    throw ServiceNotFound(std::string("service not registered: ") + typeName);
}

Services &Services::instance() {
    // Never destroyed: entries must not outlive the application object into static
    // destruction, where the QObjects among them would crash.
    static Services *services = new Services;
    return *services;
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

bool Services::erase(const Key &k, Removal removal) {
    // The value is let go after the lock, so that its destructor may use the container.
    std::shared_ptr<void> doomed;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(k);
        if (it == m_entries.end())
            return false;
        if (it->second.pinned && removal != Removal::Pinned)
            return false;
        if (it->second.permanent && removal == Removal::Plain)
            return false;
        doomed = std::move(it->second.value);
        m_entries.erase(it);
    }
    doomed.reset();
    return true;
}

std::optional<Services::Entry> Services::swap(const Key &k, std::optional<Entry> entry) {
    std::lock_guard lock(m_mutex);
    std::optional<Entry> before;
    auto it = m_entries.find(k);
    if (it != m_entries.end()) {
        before = std::move(it->second);
        m_entries.erase(it);
    }
    if (entry)
        m_entries.emplace(k, std::move(*entry));
    return before;
}

void Services::materialise(Entry &e) {
    if (!e.value && e.factory)
        e.value = e.factory();
}

void Services::watchOwner(const Key &k, QObject *owner) {
    if (!owner)
        return;
    QObject::connect(owner, &QObject::destroyed, owner, [this, k]() {
        {
            std::lock_guard lock(m_mutex);
            auto it = m_entries.find(k);
            // Only remove the entry this owner registered, not a later replacement.
            if (it == m_entries.end() || it->second.permanent || !it->second.owner.isNull())
                return;
        }
        erase(k, Removal::Plain);
    });
}

void Services::clear() {
    std::map<Key, Entry> doomed;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.pinned) {
                ++it;
                continue;
            }
            auto node = m_entries.extract(it++);
            doomed.insert(std::move(node));
        }
    }
    doomed.clear();
}

} // namespace qm
