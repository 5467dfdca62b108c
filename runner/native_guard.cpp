#include "native_guard.h"

namespace qm {

namespace {
std::FILE *g_stream = nullptr;

std::FILE *stream() { return g_stream ? g_stream : stderr; }
} // namespace

void setNativeExceptionStream(std::FILE *out) { g_stream = out; }

void reportNativeException(const std::exception &error) {
    std::FILE *out = stream();
    std::fprintf(out, "[runner] caught native exception from plugin callback: %s\n", error.what());
    std::fflush(out);
}

void reportUnknownNativeException() {
    std::FILE *out = stream();
    std::fprintf(out, "[runner] caught unknown native exception from plugin callback\n");
    std::fflush(out);
}

Messenger::Guard nativeExceptionMessengerGuard() {
    return [](const std::function<MethodResult()> &call) -> MethodResult {
        try {
            return call();
        } catch (const std::exception &error) {
            reportNativeException(error);
            return MethodResult::error(QStringLiteral("native_exception"), QString::fromUtf8(error.what()));
        } catch (...) {
            reportUnknownNativeException();
            return MethodResult::error(QStringLiteral("native_exception"), QStringLiteral("unknown native exception"));
        }
    };
}

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        reportNativeException(error);
    } catch (...) {
        reportUnknownNativeException();
    }
    return false;
}

} // namespace qm
