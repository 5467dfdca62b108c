#include "services/chat/host_lookup.h"

#include "foundation/async.h"
#include "foundation/clock.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>

#include <memory>

namespace qm {

namespace {

HostLookup::Resolver &installedResolver() {
    static HostLookup::Resolver resolver;
    return resolver;
}

QCoro::Task<void> runResolve(HostLookup::Resolver resolver, QString host, Completer<bool> done) {
    try {
        const QStringList addresses = co_await resolver(host);
        done.complete(!addresses.isEmpty() && !addresses.first().isEmpty());
    } catch (...) {
        done.complete(false);
    }
}

} // namespace

void HostLookup::setResolver(Resolver resolver) { installedResolver() = std::move(resolver); }

QCoro::Task<QStringList> HostLookup::systemResolve(QString host) {
    Completer<QStringList> done;
    auto context = std::make_unique<QObject>();
    const int id = QHostInfo::lookupHost(host, context.get(), [done](const QHostInfo &info) mutable {
        QStringList addresses;
        if (info.error() == QHostInfo::NoError) {
            for (const QHostAddress &address : info.addresses())
                addresses.append(address.toString());
        }
        done.complete(addresses);
    });
    try {
        QStringList addresses = co_await done;
        co_return addresses;
    } catch (...) {
        QHostInfo::abortHostLookup(id);
        throw;
    }
}

QCoro::Task<bool> HostLookup::resolves(QString host, qint64 timeoutMs) {
    if (host.trimmed().isEmpty())
        co_return false;
    Resolver resolver = installedResolver() ? installedResolver() : Resolver(&HostLookup::systemResolve);
    Completer<bool> done;
    Clock &clock = Clock::instance();
    std::weak_ptr<void> clockAlive = clock.lifetime();
    const Clock::TimerId timer = clock.schedule(timeoutMs, [done]() mutable { done.complete(false); });
    spawn(runResolve(std::move(resolver), host, done));
    const bool answer = co_await done;
    if (!clockAlive.expired())
        clock.cancel(timer);
    co_return answer;
}

} // namespace qm
