#pragma once
// A bounded name look-up: whether a host name resolves, through the system's name
// resolution, within a time limit on the process clock. Used by the quick network
// tests of the chat store and the backend reachability probe.

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class HostLookup {
public:
    // Resolves a host name to its addresses (text form, in the order found); an
    // empty list when none came back. May throw on failure.
    using Resolver = std::function<QCoro::Task<QStringList>(QString host)>;

    // True when at least one address comes back within timeoutMs and the first one
    // is not empty; false when none comes back, on time-out and on any failure.
    static QCoro::Task<bool> resolves(QString host, qint64 timeoutMs);

    // The system's name resolution (QHostInfo).
    static QCoro::Task<QStringList> systemResolve(QString host);

    // Tests install their own resolver; an empty function restores the system's.
    static void setResolver(Resolver resolver);
};

} // namespace qm
