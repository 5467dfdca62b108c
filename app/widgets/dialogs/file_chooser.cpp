#include "widgets/dialogs/file_chooser.h"

#include "foundation/diagnostics.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

namespace qm {

namespace {

const char *const kDialogQml = R"(import QtQuick
import QtQuick.Dialogs
FileDialog {
    property QtObject sink: null
    fileMode: FileDialog.OpenFile
    onAccepted: if (sink) sink.finish(selectedFile.toString())
    onRejected: if (sink) sink.finish("")
}
)";

} // namespace

QStringList fileChoiceNameFilters(FileChoiceRequest::Kind kind) {
    const QString images = QStringLiteral("*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.heif");
    const QString videos = QStringLiteral("*.mp4 *.mov *.m4v *.avi *.mkv *.webm *.3gp *.hevc");
    if (kind == FileChoiceRequest::Kind::image)
        return {QStringLiteral("Images (") + images + QLatin1Char(')')};
    return {QStringLiteral("Images and videos (") + images + QLatin1Char(' ') + videos + QLatin1Char(')'),
            QStringLiteral("Images (") + images + QLatin1Char(')'),
            QStringLiteral("Videos (") + videos + QLatin1Char(')')};
}

QString picturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists())
        return pictures;
    return QDir::homePath();
}

namespace {

// The engine of the place the picker opens over. An item a control made for itself (a
// popup's content item) has none of its own: the nearest item above it made from QML
// has it.
QQmlEngine *engineAbove(QQuickItem *place) {
    for (QQuickItem *item = place; item; item = item->parentItem()) {
        if (QQmlEngine *engine = qmlEngine(item))
            return engine;
    }
    return nullptr;
}

} // namespace

QCoro::Task<std::optional<QString>> QuickFileChooser::choose(FileChoiceRequest request) {
    QQuickItem *place = request.place;
    QQmlEngine *engine = place ? engineAbove(place) : nullptr;
    if (!engine || !place || !place->window()) {
        log::print(log::tagged(QString::fromUtf8("picker"), QString::fromUtf8("no window to open the picker over")));
        co_return std::nullopt;
    }

    QQmlComponent component(engine);
    component.setData(QByteArray(kDialogQml), QUrl(QString::fromUtf8("qrc:/quillmere/FilePicker.qml")));
    auto *sink = new FileDialogSink();
    QVariantMap properties;
    properties.insert(QString::fromUtf8("sink"), QVariant::fromValue<QObject *>(sink));
    properties.insert(QString::fromUtf8("title"), request.title);
    properties.insert(QString::fromUtf8("nameFilters"), request.nameFilters);
    if (!request.startFolder.isEmpty())
        properties.insert(QString::fromUtf8("currentFolder"), QUrl::fromLocalFile(request.startFolder));
    properties.insert(QString::fromUtf8("parentWindow"), QVariant::fromValue<QWindow *>(place->window()));
    QObject *dialog = component.createWithInitialProperties(properties);
    if (!dialog) {
        log::print(log::tagged(QString::fromUtf8("picker"), component.errorString()));
        delete sink;
        co_return std::nullopt;
    }
    QMetaObject::invokeMethod(dialog, "open");
    QCoro::Task<std::optional<QString>> outcome = sink->outcome();
    const std::optional<QString> chosen = co_await outcome;
    dialog->deleteLater();
    sink->deleteLater();
    if (!chosen)
        co_return std::nullopt;
    const QUrl url(*chosen);
    if (!url.isLocalFile())
        co_return std::nullopt;
    co_return url.toLocalFile();
}

} // namespace qm
