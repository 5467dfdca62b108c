#include "services/local/watch/watch_services.h"

#include "foundation/method_channel.h"

namespace qm {

std::optional<QString> WatchFaceService::addFace(Messenger *messenger) {
    const QString fallback = QStringLiteral("Could not add the watch face");
    if (!messenger)
        return fallback;
    try {
        const MethodChannel channel(messenger, QString::fromLatin1(kChannel));
        const MethodResult result = channel.invokeMethod(QStringLiteral("addFace"));
        if (result.isSuccess())
            return std::nullopt;
        if (result.kind() == MethodResult::Kind::Error && !result.errorMessage().isEmpty())
            return result.errorMessage();
    } catch (const std::exception &) {
    }
    return fallback;
}

} // namespace qm
