#pragma once
// The dependency container: one instance per type (optionally per tag), registered
// at start or created on first use. Permanent entries live for the process (until
// reset at sign-out or by a test); screen-owned entries are removed when their
// owner QObject (a page) is destroyed.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>

namespace qm {

class ServiceNotFound : public std::runtime_error {
public:
    explicit ServiceNotFound(const std::string &what) : std::runtime_error(what) {}
};

class Services {
public:
    enum class Lifetime { Permanent, Owned };

    static Services &instance();

    // Registers value for T (replacing a non-permanent entry; a permanent one is kept
    // unless replace is set) and returns it.
    template <class T>
    std::shared_ptr<T> put(std::shared_ptr<T> value, const QString &tag = {}, bool replace = false) {
        Entry e;
        e.value = value;
        e.permanent = true;
        store(key<T>(tag), std::move(e), replace);
        return std::static_pointer_cast<T>(find(key<T>(tag))->value);
    }

    // Registers value for T, owned by owner: removed when owner is destroyed.
    template <class T>
    std::shared_ptr<T> putOwned(std::shared_ptr<T> value, QObject *owner, const QString &tag = {}) {
        Entry e;
        e.value = value;
        e.permanent = false;
        e.owner = owner;
        const Key k = key<T>(tag);
        store(k, std::move(e), true);
        watchOwner(k, owner);
        return value;
    }

    // Registers a factory; the instance is created on the first find().
    template <class T>
    void lazyPut(std::function<std::shared_ptr<T>()> factory, const QString &tag = {}, bool permanent = true) {
        Entry e;
        e.factory = [factory = std::move(factory)]() -> std::shared_ptr<void> { return factory(); };
        e.permanent = permanent;
        store(key<T>(tag), std::move(e), false);
    }

    template <class T>
    bool isRegistered(const QString &tag = {}) const {
        return find(key<T>(tag)) != nullptr;
    }

    // The instance for T, or nullptr when none is registered.
    template <class T>
    std::shared_ptr<T> tryFind(const QString &tag = {}) {
        Entry *e = find(key<T>(tag));
        if (!e)
            return nullptr;
        materialise(*e);
        return std::static_pointer_cast<T>(e->value);
    }

    // The instance for T; throws ServiceNotFound when none is registered.
    template <class T>
    std::shared_ptr<T> get(const QString &tag = {}) {
        auto v = tryFind<T>(tag);
        if (!v)
            throw ServiceNotFound(std::string("service not registered: ") + typeid(T).name());
        return v;
    }

    // Removes T. A permanent entry is removed only with force. Returns whether
    // something was removed.
    template <class T>
    bool remove(const QString &tag = {}, bool force = false) {
        return erase(key<T>(tag), force);
    }

    // Drops every entry (tests, and a full reset).
    void clear();

private:
    struct Key {
        std::type_index type;
        QString tag;
        bool operator<(const Key &o) const {
            if (type != o.type)
                return type < o.type;
            return tag < o.tag;
        }
    };
    struct Entry {
        std::shared_ptr<void> value;
        std::function<std::shared_ptr<void>()> factory;
        bool permanent = true;
        QPointer<QObject> owner;
    };

    template <class T>
    static Key key(const QString &tag) {
        return Key{std::type_index(typeid(T)), tag};
    }

    Entry *find(const Key &k);
    const Entry *find(const Key &k) const;
    void store(const Key &k, Entry e, bool replace);
    bool erase(const Key &k, bool force);
    void materialise(Entry &e);
    void watchOwner(const Key &k, QObject *owner);

    std::map<Key, Entry> m_entries;
};

// Process-wide services reached through a static instance() (created on first use,
// never freed). resetInstanceForTests() drops the instance so the next call makes a
// fresh one.
template <class T>
class StaticService {
public:
    static T &instance() {
        auto &slot = storage();
        if (!slot)
            slot.reset(new T());
        return *slot;
    }
    static void resetInstanceForTests() { storage().reset(); }

private:
    static std::unique_ptr<T> &storage() {
        static std::unique_ptr<T> slot;
        return slot;
    }
};

} // namespace qm
