#pragma once
// The settings card "Media Library Folder": where the local media library lives, and
// moving to another folder or back to the default, all through LibraryLocationService.
// Only the pointer to the library changes: no library folder is ever moved, copied or
// deleted (a folder taken up as a new library gets an empty catalogue), and the
// confirmation says so, and says when the chosen drive has less than 5 GiB free.

#include "foundation/async.h"
#include "services/local/media/library_location_service.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class LibraryLocationCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(bool hasLibrary READ hasLibrary NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool fromEnvironment READ fromEnvironment NOTIFY changed)
    Q_PROPERTY(bool canChange READ canChange NOTIFY changed)
    Q_PROPERTY(bool canUseDefault READ canUseDefault NOTIFY changed)

public:
    static constexpr qint64 kLowSpace = 5LL * 1024 * 1024 * 1024;
    static constexpr const char *kPickerTitle = "Choose a folder for your Quillmere media library";

    explicit LibraryLocationCardModel(QObject *parent = nullptr);

    Q_INVOKABLE void load();
    // A folder the person picked (empty: the picker was cancelled).
    Q_INVOKABLE void changeFolder(const QString &path);
    Q_INVOKABLE void resetToDefault();
    // The view's answer to confirmRequested.
    Q_INVOKABLE void answerConfirm(bool confirmed);

    QCoro::Task<void> changeFolderNow(QString path);
    QCoro::Task<void> resetToDefaultNow();

    // The confirmation of a switch to an inspected folder: {title, text, confirm};
    // empty for a folder that cannot be used.
    static QVariantMap switchQuestion(const LibraryFolderInspection &inspection,
                                      const std::optional<LibraryLocation> &current);

    bool checking() const { return m_checking; }
    bool working() const { return m_working; }
    bool hasLibrary() const { return m_location && m_location->path && !m_location->path->isEmpty(); }
    QString path() const { return hasLibrary() ? *m_location->path : QString(); }
    QString summary() const;
    bool fromEnvironment() const { return hasLibrary() && m_location->source == LibrarySource::env; }
    bool canChange() const { return !fromEnvironment(); }
    bool canUseDefault() const { return hasLibrary() && m_location->source == LibrarySource::pointer; }

Q_SIGNALS:
    void changed();
    void confirmRequested(const QString &title, const QString &text, const QString &confirmLabel);
    void messageRequested(const QString &title, const QString &text);
    void notice(const QString &text);

private:
    QCoro::Task<bool> confirm(QVariantMap question);

    std::optional<LibraryLocation> m_location;
    bool m_checking = true;
    bool m_working = false;
    std::optional<Completer<bool>> m_answer;
};

} // namespace qm
