#pragma once
// What the editor device tools know of the website's editors and of the editor windows
// they opened: the four editor kinds with their paths and document keys, editor
// addresses built key by key, and the editor window memory "editor-windows.json" in the
// product folder.
//
// The memory is one JSON object of text keys:
//   <window identity>                       the document that window holds
//   "browser:" <window identity>            "chrome" or "browseros", the browser holding it
//   "thread:" <editor> ":" <document id>    the conversation of a studio or music document
// A missing file, unreadable text or JSON that is not an object is an empty memory. Only
// entries are ever added or overwritten; a write reads the file again and puts its own
// entries over what is there, so two opens that write at about the same time both keep
// theirs.

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

struct EditorKind {
    QString name;       // "board", "image", "studio", "music"
    QString path;       // "/ai/board", "/ai/image", "/ai" (studio and music)
    QString mode;       // "music" for the music studio, else empty
    QString docKey;     // "board", "project", "fromSceneList"
    QString groupLabel; // "Board", "Image", "Video", "Music"
    // The editor as the website lists its windows: "studio" for music.
    QString listedAs() const { return name == QLatin1String("music") ? QStringLiteral("studio") : name; }
    bool isStudio() const { return name == QLatin1String("studio") || name == QLatin1String("music"); }
};

// The kind of an editor argument, trimmed and lower-cased; none for anything else.
std::optional<EditorKind> editorKindOf(const QString &editor);

// An editor address: the website's base, the kind's path, and the query keys in the
// order they were set. Values are percent-encoded (everything but A-Z a-z 0-9 - _ . ~).
class EditorAddress {
public:
    EditorAddress(QString base, QString path) : m_base(std::move(base)), m_path(std::move(path)) {}

    // Sets key to value, in place when the key is there, else at the end.
    void set(const QString &key, const QString &value);
    void remove(const QString &key);
    bool has(const QString &key) const;
    QString value(const QString &key) const;
    void setFragment(const QString &fragment) { m_fragment = fragment; }
    QString fragment() const { return m_fragment; }

    QString toString() const;

private:
    QString m_base;
    QString m_path;
    QList<QPair<QString, QString>> m_query;
    QString m_fragment;
};

// The fragment of a hand-off: "qm_auth=<code>&qm_device=<device id>", each value
// form-encoded.
QString editorHandoffFragment(const QString &code, const QString &deviceId);

// One query value of an address (decoded); empty when absent or when the address does
// not parse.
QString editorQueryValue(const QString &address, const QString &key);

// The text with one leading "c_legacy_" removed.
QString withoutLegacyPrefix(const QString &text);

class EditorWindowMemory {
public:
    static constexpr const char *kFileName = "editor-windows.json";

    // "editor-windows.json" in the private data folder (QuillmerePaths::privateRoot).
    static QString file();
    // The memory; empty when the file is missing or unreadable.
    static QVariantMap read();
    // Writes entries over the file's current content, whole, as JSON text, flushed;
    // throws std::runtime_error with the reason when it cannot.
    static void write(const QVariantMap &entries);

    static QString browserKey(const QString &identity) { return QStringLiteral("browser:") + identity; }
    static QString threadKey(const QString &editor, const QString &documentId) {
        return QStringLiteral("thread:") + editor + QLatin1Char(':') + documentId;
    }
};

} // namespace qm
