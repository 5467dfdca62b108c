#pragma once
// Asking the person for one file through the system's file picker.
//
// FileChooser is the seam: ImagePopup asks it for a file and gets the local path or
// nothing (cancelled, or the picker failed). The default, QuickFileChooser, opens
// Qt Quick's FileDialog on the window of the place it is given: the desktop's own
// picker (the xdg desktop portal or the platform theme's dialog) when the platform
// offers one, else Qt Quick's built-in dialog. Tests install a chooser of their own.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

#include "foundation/async.h"

namespace qm {

struct FileChoiceRequest {
    enum class Kind { image, media };
    Kind kind = Kind::image;
    QString title;
    // Qt name filters, e.g. "Images (*.png *.jpg)".
    QStringList nameFilters;
    // The folder the picker opens in (a local path; empty: the picker's choice).
    QString startFolder;
    // The place in the interface whose window the picker belongs to.
    QPointer<QQuickItem> place;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The chosen file's local path, or nothing.
    virtual QCoro::Task<std::optional<QString>> choose(FileChoiceRequest request) = 0;
};

// Receives the outcome of one QML file dialog.
class FileDialogSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void finish(const QString &fileUrl) {
        if (fileUrl.isEmpty())
            m_done.complete(std::nullopt);
        else
            m_done.complete(std::optional<QString>(fileUrl));
    }
    QCoro::Task<std::optional<QString>> outcome() const { return m_done.future(); }
    ~FileDialogSink() override { m_done.complete(std::nullopt); }

private:
    Completer<std::optional<QString>> m_done;
};

class QuickFileChooser : public FileChooser {
public:
    QCoro::Task<std::optional<QString>> choose(FileChoiceRequest request) override;
};

// The name filters and the gallery folder for a kind of choice.
QStringList fileChoiceNameFilters(FileChoiceRequest::Kind kind);
QString picturesFolder();

} // namespace qm
