#pragma once
// Method channels between the application code and the desktop program: a named
// channel carries calls (a method name and one argument) and answers each with a
// success value, an error (code, message, details) or "not implemented". The
// Messenger holds the handlers of one host; both sides reach it through the
// HostContext handed to the application at start.

#include <QString>
#include <QVariant>

#include <functional>
#include <map>

namespace qm {

struct MethodCall {
    QString method;
    QVariant argument; // invalid when the caller sent none
};

class MethodResult {
public:
    enum class Kind {
        Success,
        Error,
        NotImplemented,
        MissingHandler, // no handler is registered for the channel
    };

    static MethodResult success(QVariant value = {}) { return MethodResult(Kind::Success, std::move(value)); }
    static MethodResult error(QString code, QString message = {}, QVariant details = {}) {
        MethodResult r(Kind::Error, {});
        r.m_code = std::move(code);
        r.m_message = std::move(message);
        r.m_details = std::move(details);
        return r;
    }
    static MethodResult notImplemented() { return MethodResult(Kind::NotImplemented, {}); }
    static MethodResult missingHandler() { return MethodResult(Kind::MissingHandler, {}); }

    Kind kind() const { return m_kind; }
    bool isSuccess() const { return m_kind == Kind::Success; }
    const QVariant &value() const { return m_value; }
    const QString &errorCode() const { return m_code; }
    const QString &errorMessage() const { return m_message; }
    const QVariant &errorDetails() const { return m_details; }

    bool operator==(const MethodResult &o) const {
        return m_kind == o.m_kind && m_value == o.m_value && m_code == o.m_code && m_message == o.m_message &&
               m_details == o.m_details;
    }

private:
    MethodResult(Kind kind, QVariant value) : m_kind(kind), m_value(std::move(value)) {}
    Kind m_kind;
    QVariant m_value;
    QString m_code;
    QString m_message;
    QVariant m_details;
};

class Messenger {
public:
    using Handler = std::function<MethodResult(const MethodCall &)>;
    // Runs a handler call; the host installs one that reports exceptions the way
    // its message loop does. Without a guard, exceptions propagate to the caller.
    using Guard = std::function<MethodResult(const std::function<MethodResult()> &)>;

    void setHandler(const QString &channel, Handler handler);
    void removeHandler(const QString &channel);
    bool hasHandler(const QString &channel) const;
    // Runs ready once a handler is set for channel: at once when one is set already,
    // else when the first one is (for a caller that is there before the other side).
    void whenHandled(const QString &channel, std::function<void()> ready);
    void setGuard(Guard guard) { m_guard = std::move(guard); }

    // Delivers call on channel and returns the handler's answer; MissingHandler
    // when the channel has no handler.
    MethodResult invoke(const QString &channel, const MethodCall &call) const;

private:
    std::map<QString, Handler> m_handlers;
    std::multimap<QString, std::function<void()>> m_waiting;
    Guard m_guard;
};

// One named channel on a messenger.
class MethodChannel {
public:
    MethodChannel(Messenger *messenger, QString name) : m_messenger(messenger), m_name(std::move(name)) {}

    const QString &name() const { return m_name; }
    void setMethodCallHandler(Messenger::Handler handler);
    MethodResult invokeMethod(const QString &method, const QVariant &argument = {}) const;

private:
    Messenger *m_messenger;
    QString m_name;
};

} // namespace qm
