#include "services/device/screen_share/remote_protocol.h"

#include "foundation/values.h"

#include <cmath>

namespace qm {

namespace remote {

QStringList hostCaps() {
    return {QStringLiteral("clip"),  QStringLiteral("wheel"),   QStringLiteral("motion"),
            QStringLiteral("stats"), QStringLiteral("clipimg"), QStringLiteral("mods")};
}

QVariantMap hostHello() {
    return {{QStringLiteral("t"), QStringLiteral("hello")},
            {QStringLiteral("v"), kProtocolVersion},
            {QStringLiteral("caps"), hostCaps()},
            {QStringLiteral("os"), QStringLiteral("linux")}};
}

std::optional<QString> pasteChord(const QVariant &value, bool acceptTrue) {
    if (acceptTrue && value.typeId() == QMetaType::Bool && value.toBool())
        return QStringLiteral("ctrl+v");
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString chord = value.toString();
    if (chord == QLatin1String("ctrl+v") || chord == QLatin1String("ctrl+shift+v") ||
        chord == QLatin1String("shift+Insert"))
        return chord;
    return std::nullopt;
}

std::optional<QString> keyNameForCode(qint64 code) {
    switch (code) {
    case 19:
        return QStringLiteral("Up");
    case 20:
        return QStringLiteral("Down");
    case 21:
        return QStringLiteral("Left");
    case 22:
        return QStringLiteral("Right");
    case 61:
        return QStringLiteral("Tab");
    case 66:
        return QStringLiteral("Return");
    case 67:
        return QStringLiteral("BackSpace");
    case 92:
        return QStringLiteral("Page_Up");
    case 93:
        return QStringLiteral("Page_Down");
    case 111:
        return QStringLiteral("Escape");
    case 112:
        return QStringLiteral("Delete");
    case 122:
        return QStringLiteral("Home");
    case 123:
        return QStringLiteral("End");
    case 124:
        return QStringLiteral("Insert");
    default:
        break;
    }
    if (code >= 131 && code <= 142)
        return QStringLiteral("F") + QString::number(code - 130);
    return std::nullopt;
}

qint64 wireInt(const QVariantMap &message, const QString &key, qint64 fallback) {
    const auto it = message.constFind(key);
    if (it == message.constEnd())
        return fallback;
    const std::optional<qint64> value = truncatedNumber(*it);
    if (!value)
        throw WireTypeError();
    return *value;
}

double wireReal(const QVariantMap &message, const QString &key, double fallback) {
    const auto it = message.constFind(key);
    if (it == message.constEnd())
        return fallback;
    if (!isNumber(*it))
        throw WireTypeError();
    return it->toDouble();
}

QString wireText(const QVariantMap &message, const QString &key, const QString &fallback) {
    const auto it = message.constFind(key);
    if (it == message.constEnd())
        return fallback;
    if (it->typeId() != QMetaType::QString)
        throw WireTypeError();
    return it->toString();
}

} // namespace remote

QSet<QString> RemoteCaps::parse(const QVariant &caps) {
    QSet<QString> out;
    if (caps.typeId() != QMetaType::QVariantList && caps.typeId() != QMetaType::QStringList)
        return out;
    for (const QVariant &entry : caps.toList()) {
        if (entry.typeId() == QMetaType::QString)
            out.insert(entry.toString());
    }
    return out;
}

bool InputOrder::admit(std::optional<qint64> n, bool reliable) {
    if (!n)
        return true;
    if (reliable) {
        if (*n > m_last)
            m_last = *n;
        return true;
    }
    if (*n > m_last) {
        m_last = *n;
        return true;
    }
    return false;
}

std::optional<QString> clipForWire(const std::optional<QString> &text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    if (text->size() <= remote::kClipTextLimit)
        return *text;
    return text->left(remote::kClipTextLimit);
}

QList<QVariantMap> clipImageMessages(const QByteArray &png, const QString &id, const std::optional<QString> &chord) {
    QList<QVariantMap> out;
    if (png.isEmpty())
        return out;
    const qsizetype count = (png.size() + remote::kClipChunkBytes - 1) / remote::kClipChunkBytes;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray part = png.mid(i * remote::kClipChunkBytes, remote::kClipChunkBytes);
        QVariantMap message{{QStringLiteral("t"), QStringLiteral("clipimg")},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("i"), static_cast<qint64>(i)},
                            {QStringLiteral("n"), static_cast<qint64>(count)},
                            {QStringLiteral("d"), QString::fromLatin1(part.toBase64())}};
        if (i == count - 1 && chord)
            message.insert(QStringLiteral("paste"), *chord);
        out.append(message);
    }
    return out;
}

void ClipImageAssembler::reset() {
    m_id.reset();
    m_next = 0;
    m_total = 0;
    m_parts.clear();
}

std::optional<QByteArray> ClipImageAssembler::add(const QVariantMap &message) {
    const auto idIt = message.constFind(QStringLiteral("id"));
    const QVariant data = message.value(QStringLiteral("d"));
    qint64 index = -1;
    qint64 count = 0;
    try {
        index = remote::wireInt(message, QStringLiteral("i"), -1);
        count = remote::wireInt(message, QStringLiteral("n"), 0);
    } catch (const remote::WireTypeError &) {
        return std::nullopt;
    }
    if (idIt == message.constEnd() || count <= 0 || data.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString id = idIt->toString();
    if (index == 0) {
        reset();
        m_id = id;
    }
    if (!m_id || *m_id != id || index != m_next) {
        reset();
        return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        reset();
        return std::nullopt;
    }
    m_total += decoded.decoded.size();
    if (m_total > remote::kClipImageLimit) {
        reset();
        return std::nullopt;
    }
    m_parts.append(decoded.decoded);
    ++m_next;
    if (m_next < count)
        return std::nullopt;
    QByteArray whole;
    whole.reserve(m_total);
    for (const QByteArray &part : std::as_const(m_parts))
        whole.append(part);
    reset();
    return whole;
}

} // namespace qm
