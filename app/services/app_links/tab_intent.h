#pragma once
// A change-notifying value that carries one argument map to a tab that is already on
// screen: send() stores the payload, then adds 1 to the value, so every listener is
// told once and reads the payload. The payload stays until the next send().

#include <QObject>
#include <QVariantMap>

#include <optional>

namespace qm {

class TabIntent : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
public:
    explicit TabIntent(QObject *parent = nullptr) : QObject(parent) {}

    int value() const { return m_value; }
    std::optional<QVariantMap> payload() const { return m_payload; }

    void send(const QVariantMap &payload) {
        m_payload = payload;
        ++m_value;
        Q_EMIT valueChanged(m_value);
    }

Q_SIGNALS:
    void valueChanged(int value);

private:
    int m_value = 0;
    std::optional<QVariantMap> m_payload;
};

} // namespace qm
