#pragma once
// The dependency container: one instance per type (optionally per tag), registered
// at start or created on first use. It is the one home of process-wide services:
// - permanent entries (put, lazyPut) live until forced out (a sign-out, a test);
// - screen-owned entries (putOwned) are removed when their owner QObject (a page) is
//   destroyed;
// - static instances (StaticService, behind each X::instance()) are made on first use
//   and never freed during the process: clear() and remove() leave them alone; only a
//   test takes one away (resetInstanceForTests, ScopedService), and services that run
//   threads of their own are dropped with the application object (drop).
// The container itself is never destroyed, so nothing it holds is destroyed after the
// application object at exit (many entries are QObjects whose pointers QML keeps).

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace qm {

class ServiceNotFound : public std::runtime_error {
public:
    explicit ServiceNotFound(const std::string &what) : std::runtime_error(what) {}
    // Throws "service not registered: " and the type's name (one copy of the message's
    // making, not one inlined in every caller of get).
    [[noreturn]] static void raise(const char *typeName);
};

template <class T>
class StaticService;
template <class T>
class ScopedService;

class Services {
public:
    static Services &instance();

    // Registers value for T (replacing a non-permanent entry; a permanent one is kept
    // unless replace is set) and returns it.
    template <class T>
    std::shared_ptr<T> put(std::shared_ptr<T> value, const QString &tag = {}, bool replace = false) {
        Entry e;
        e.value = value;
        e.permanent = true;
        const Key k = key<T>(tag);
        std::lock_guard lock(m_mutex);
        store(k, std::move(e), replace);
        return std::static_pointer_cast<T>(find(k)->value);
    }

    // Registers value for T, owned by owner: removed when owner is destroyed.
    template <class T>
    std::shared_ptr<T> putOwned(std::shared_ptr<T> value, QObject *owner, const QString &tag = {}) {
        Entry e;
        e.value = value;
        e.permanent = false;
        e.owner = owner;
        const Key k = key<T>(tag);
        std::lock_guard lock(m_mutex);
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
        std::lock_guard lock(m_mutex);
        store(key<T>(tag), std::move(e), false);
    }

    template <class T>
    bool isRegistered(const QString &tag = {}) const {
        std::lock_guard lock(m_mutex);
        return find(key<T>(tag)) != nullptr;
    }

    // The instance for T, or nullptr when none is registered.
    template <class T>
    std::shared_ptr<T> tryFind(const QString &tag = {}) {
        std::lock_guard lock(m_mutex);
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
            ServiceNotFound::raise(typeid(T).name());
        return v;
    }

    // Removes T. A permanent entry is removed only with force; a static instance never
    // is. Returns whether something was removed.
    template <class T>
    bool remove(const QString &tag = {}, bool force = false) {
        return erase(key<T>(tag), force ? Removal::Forced : Removal::Plain);
    }

    // Drops every entry but the static instances (tests, and a full reset).
    void clear();

private:
    template <class T>
    friend class StaticService;
    template <class T>
    friend class ScopedService;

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
        // A static instance (or a test's stand-in for one): kept by clear() and remove().
        bool pinned = false;
        QPointer<QObject> owner;
    };
    enum class Removal { Plain, Forced, Pinned };

    template <class T>
    static Key key(const QString &tag) {
        return Key{std::type_index(typeid(T)), tag};
    }

    // The value under k; when there is none, make() is called and its value stored as
    // a static instance.
    template <class Make>
    std::shared_ptr<void> findOrMakeStatic(const Key &k, Make &&make) {
        std::lock_guard lock(m_mutex);
        if (Entry *e = find(k)) {
            materialise(*e);
            if (e->value)
                return e->value;
        }
        Entry made;
        made.value = make();
        made.pinned = true;
        // make() may have reached the container itself; what it stored under k goes.
        std::optional<Entry> displaced = swap(k, std::move(made));
        return find(k)->value;
    }

    Entry *find(const Key &k);
    const Entry *find(const Key &k) const;
    void store(const Key &k, Entry e, bool replace);
    bool erase(const Key &k, Removal removal);
    // Puts entry (none: nothing) under k and gives back what was there.
    std::optional<Entry> swap(const Key &k, std::optional<Entry> entry);
    void materialise(Entry &e);
    void watchOwner(const Key &k, QObject *owner);

    // Recursive: a factory may look up the services it is made from.
    mutable std::recursive_mutex m_mutex;
    std::map<Key, Entry> m_entries;
};

// Hands a static instance to the container so that a test taking it away deletes it on
// the next loop turn (a QObject that may still have work under way).
template <class T>
std::shared_ptr<T> deletedLater(T *object) {
    static_assert(std::is_base_of_v<QObject, T>, "deleteLater is for QObjects");
    return std::shared_ptr<T>(object, [](T *o) { o->deleteLater(); });
}

// Hands a static instance to the container so that a test taking it away leaves it to
// the process (a coroutine may still run on it).
template <class T>
std::shared_ptr<T> neverDeleted(T *object) {
    return std::shared_ptr<T>(object, [](T *) {});
}

// The one way to write a process-wide X::instance(): a static instance in the container,
// made on first use and never freed during the process. Either
//     X &X::instance() { return StaticService<X>::instance(); }
// or, for a private constructor, constructor arguments, a subclass or another way of
// being let go by a test,
//     X &X::instance() { return StaticService<X>::instance([] { return new X(args); }); }
// where make() gives a T* (deleted when a test takes it away) or a std::shared_ptr<T>
// (its deleter decides: deletedLater, neverDeleted). A class may also derive from
// StaticService<X> to inherit instance(). Whatever a test installed for T (ScopedService)
// is what instance() gives.
template <class T>
class StaticService {
public:
    static T &instance() {
        return instance([] { return new T(); });
    }

    template <class Make>
    static T &instance(Make make) {
        return *shared(std::move(make));
    }

    // The same instance, shared (for callers that keep it across a change of instance).
    template <class Make>
    static std::shared_ptr<T> shared(Make make) {
        const auto key = Services::key<T>({});
        return std::static_pointer_cast<T>(Services::instance().findOrMakeStatic(
            key, [&make]() -> std::shared_ptr<void> { return std::shared_ptr<T>(make()); }));
    }

    // Serves value from now on (a later backend); nullptr lets the next instance() make
    // the default again. What was served before is let go.
    static void install(std::shared_ptr<T> value) {
        if (!value) {
            drop();
            return;
        }
        Services::Entry entry;
        entry.value = std::move(value);
        entry.pinned = true;
        std::optional<Services::Entry> old = Services::instance().swap(Services::key<T>({}), std::move(entry));
    }

    // Lets go of the instance (as make decided); the next instance() makes a new one.
    static void drop() { Services::instance().erase(Services::key<T>({}), Services::Removal::Pinned); }

    // Tests: the next use starts over with a fresh instance.
    static void resetInstanceForTests() { drop(); }
};

// Tests: what the container serves for T (and so what T::instance() gives) for the
// scope, then back to what was there before. Either a replacement (a fake subclass, a
// fresh instance; owned or, given by reference, not), or nothing: then T::instance()
// makes a fresh one, which the end of the scope lets go.
template <class T>
class ScopedService {
public:
    explicit ScopedService(std::shared_ptr<T> replacement, const QString &tag = {}) : m_key(Services::key<T>(tag)) {
        Services::Entry entry;
        entry.value = std::move(replacement);
        entry.pinned = true;
        m_saved = Services::instance().swap(m_key, std::move(entry));
    }
    explicit ScopedService(T &replacement, const QString &tag = {})
        : ScopedService(std::shared_ptr<T>(&replacement, [](T *) {}), tag) {}
    ScopedService() : m_key(Services::key<T>({})) { m_saved = Services::instance().swap(m_key, std::nullopt); }

    ~ScopedService() { std::optional<Services::Entry> replaced = Services::instance().swap(m_key, std::move(m_saved)); }

    ScopedService(const ScopedService &) = delete;
    ScopedService &operator=(const ScopedService &) = delete;

private:
    Services::Key m_key;
    std::optional<Services::Entry> m_saved;
};

} // namespace qm
