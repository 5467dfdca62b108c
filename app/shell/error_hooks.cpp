#include "error_hooks.h"

#include "foundation/diagnostics.h"

#include <QString>

namespace qm {

namespace {
QtMessageHandler g_previous = nullptr;
bool g_installed = false;

void interfaceErrorHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (g_previous)
        g_previous(type, context, message);
    if (!ErrorHooks::isInterfaceMessage(type, context))
        return;
    QString line = QString::fromLatin1(ErrorHooks::kUiErrorTag) + message;
    const QString file = QString::fromUtf8(context.file ? context.file : "");
    if (!file.isEmpty() && !message.contains(file))
        line += QStringLiteral(" (") + file + QLatin1Char(':') + QString::number(context.line) + QLatin1Char(')');
    log::print(line);
}
} // namespace

void LoggingService::initialize() { log::setDebugEnabled(false); }

bool ErrorHooks::isInterfaceMessage(QtMsgType type, const QMessageLogContext &context) {
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    const QString category = QString::fromUtf8(context.category ? context.category : "");
    if (category == QLatin1String("qml") || category == QLatin1String("js") ||
        category.startsWith(QLatin1String("qt.qml")))
        return true;
    const QString file = QString::fromUtf8(context.file ? context.file : "");
    return file.endsWith(QLatin1String(".qml")) || file.endsWith(QLatin1String(".js"));
}

void ErrorHooks::install() {
    if (g_installed)
        return;
    g_installed = true;
    g_previous = qInstallMessageHandler(interfaceErrorHandler);
    log::setUncaughtHandler(
        [](std::exception_ptr error) { log::print(QString::fromLatin1(kUncaughtTag) + log::describe(error)); });
}

void ErrorHooks::uninstall() {
    if (!g_installed)
        return;
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_installed = false;
    log::setUncaughtHandler({});
}

bool ErrorHooks::isInstalled() { return g_installed; }

} // namespace qm
