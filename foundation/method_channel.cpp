#include "foundation/method_channel.h"

namespace qm {

void Messenger::setHandler(const QString &channel, Handler handler) {
    if (!handler) {
        m_handlers.erase(channel);
        return;
    }
    m_handlers[channel] = std::move(handler);
    const auto [first, last] = m_waiting.equal_range(channel);
    std::vector<std::function<void()>> ready;
    for (auto it = first; it != last; ++it)
        ready.push_back(std::move(it->second));
    m_waiting.erase(first, last);
    for (const auto &run : ready)
        run();
}

void Messenger::whenHandled(const QString &channel, std::function<void()> ready) {
    if (!ready)
        return;
    if (hasHandler(channel)) {
        ready();
        return;
    }
    m_waiting.emplace(channel, std::move(ready));
}

void Messenger::removeHandler(const QString &channel) { m_handlers.erase(channel); }

bool Messenger::hasHandler(const QString &channel) const { return m_handlers.count(channel) != 0; }

MethodResult Messenger::invoke(const QString &channel, const MethodCall &call) const {
    auto it = m_handlers.find(channel);
    if (it == m_handlers.end())
        return MethodResult::missingHandler();
    const Handler handler = it->second; // a handler may replace itself while running
    if (m_guard)
        return m_guard([&] { return handler(call); });
    return handler(call);
}

void MethodChannel::setMethodCallHandler(Messenger::Handler handler) {
    if (m_messenger)
        m_messenger->setHandler(m_name, std::move(handler));
}

MethodResult MethodChannel::invokeMethod(const QString &method, const QVariant &argument) const {
    if (!m_messenger)
        return MethodResult::missingHandler();
    return m_messenger->invoke(m_name, MethodCall{method, argument});
}

} // namespace qm
