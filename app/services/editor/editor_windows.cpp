#include "services/editor/editor_windows.h"

#include "foundation/values.h"
#include "platform/file_write.h"
#include "services/local/quillmere_paths.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

namespace qm {

namespace {

QString encodeValue(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

} // namespace

std::optional<EditorKind> editorKindOf(const QString &editor) {
    const QString name = editor.trimmed().toLower();
    if (name == QLatin1String("board"))
        return EditorKind{name, QStringLiteral("/ai/board"), QString(), QStringLiteral("board"),
                          QStringLiteral("Board")};
    if (name == QLatin1String("image"))
        return EditorKind{name, QStringLiteral("/ai/image"), QString(), QStringLiteral("project"),
                          QStringLiteral("Image")};
    if (name == QLatin1String("studio"))
        return EditorKind{name, QStringLiteral("/ai"), QString(), QStringLiteral("fromSceneList"),
                          QStringLiteral("Video")};
    if (name == QLatin1String("music"))
        return EditorKind{name, QStringLiteral("/ai"), QStringLiteral("music"), QStringLiteral("fromSceneList"),
                          QStringLiteral("Music")};
    return std::nullopt;
}

void EditorAddress::set(const QString &key, const QString &value) {
    for (auto &pair : m_query) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    m_query.append({key, value});
}

void EditorAddress::remove(const QString &key) {
    m_query.removeIf([&key](const QPair<QString, QString> &pair) { return pair.first == key; });
}

bool EditorAddress::has(const QString &key) const {
    return std::any_of(m_query.cbegin(), m_query.cend(), [&key](const auto &pair) { return pair.first == key; });
}

QString EditorAddress::value(const QString &key) const {
    for (const auto &pair : m_query) {
        if (pair.first == key)
            return pair.second;
    }
    return QString();
}

QString EditorAddress::toString() const {
    QString text = m_base + m_path;
    for (qsizetype i = 0; i < m_query.size(); ++i) {
        text += i == 0 ? QLatin1Char('?') : QLatin1Char('&');
        text += encodeValue(m_query[i].first) + QLatin1Char('=') + encodeValue(m_query[i].second);
    }
    if (!m_fragment.isEmpty())
        text += QLatin1Char('#') + m_fragment;
    return text;
}

QString editorHandoffFragment(const QString &code, const QString &deviceId) {
    const auto form = [](const QString &text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text, " *").replace(' ', '+'));
    };
    return QStringLiteral("qm_auth=") + form(code) + QStringLiteral("&qm_device=") + form(deviceId);
}

QString editorQueryValue(const QString &address, const QString &key) {
    const QUrl url(address);
    if (!url.isValid())
        return QString();
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

QString withoutLegacyPrefix(const QString &text) {
    static const QString prefix = QStringLiteral("c_legacy_");
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

QString EditorWindowMemory::file() {
    return QDir(QuillmerePaths::privateRoot()).filePath(QString::fromLatin1(kFileName));
}

QVariantMap EditorWindowMemory::read() {
    QFile in(file());
    if (!in.open(QIODevice::ReadOnly))
        return QVariantMap();
    return json::decodeMap(in.readAll()).value_or(QVariantMap());
}

void EditorWindowMemory::write(const QVariantMap &entries) {
    QVariantMap memory = read();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        memory.insert(it.key(), it.value());
    const platform::FileOutcome written = platform::writeFileDurably(file(), json::encode(memory));
    if (!written.ok())
        throw std::runtime_error("Cannot write the editor window memory: " + written.reason.toStdString());
}

} // namespace qm
