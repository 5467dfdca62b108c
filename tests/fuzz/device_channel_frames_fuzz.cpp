// Fuzz target: the device channel's frame decoder and its handling of incoming frames
// must never crash, whatever the backend (or someone posing as it) sends, and every
// request it can address must read back as one answer to that same request.
//
// Each input is used twice: as the text of a frame as it stands, and as the recipe of
// a frame built from it (a type the channel knows, and its keys with values of any
// kind), so that the handling of well-formed JSON with wrong or missing values is
// reached without the fuzzer first having to discover JSON.

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/device/channel/device_channel_frames.h"
#include "services/device/channel/device_tool_service.h"
#include "services/device/device_tools.h"

#include <QCoreApplication>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// The input read front to back; zeros once it runs out.
struct Recipe {
    const uint8_t *data;
    size_t size;

    uint8_t byte() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    qint64 number() {
        quint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | byte();
        return static_cast<qint64>(v);
    }
    QString text() {
        const int length = byte() % 24;
        QByteArray bytes;
        for (int i = 0; i < length; ++i)
            bytes.append(static_cast<char>(byte()));
        return QString::fromUtf8(bytes);
    }
};

const char *const kWords[] = {"stop",   "steer", "turn", "tool", "export_0123abcd", "run_1",
                              "chat_1", "  ",    "",     "echo", "devices",         "c_legacy_chat_1"};

QVariant anyValue(Recipe &r, int depth) {
    switch (r.byte() % 9) {
    case 0:
        return QVariant();
    case 1:
        return (r.byte() & 1) != 0;
    case 2:
        return r.number();
    case 3: {
        const uint8_t pick = r.byte() % 4;
        if (pick == 0)
            return std::numeric_limits<double>::quiet_NaN();
        if (pick == 1)
            return std::numeric_limits<double>::infinity();
        return static_cast<double>(r.number()) / 7.0;
    }
    case 4:
        return r.text();
    case 5: {
        QVariantList list;
        if (depth < 3) {
            for (int n = r.byte() % 4; n > 0; --n)
                list.append(anyValue(r, depth + 1));
        }
        return list;
    }
    case 6: {
        QVariantMap map;
        if (depth < 3) {
            for (int n = r.byte() % 4; n > 0; --n)
                map.insert(r.text(), anyValue(r, depth + 1));
        }
        return map;
    }
    default:
        return QString::fromLatin1(kWords[r.byte() % (sizeof(kWords) / sizeof(kWords[0]))]);
    }
}

QVariantMap frameFrom(Recipe &r) {
    static const char *const types[] = {"tool_request",    "agent_control", "devices",  "notification",
                                        "companion_lease", "sense_event",   "register", "unknown"};
    static const char *const keys[] = {"request_id", "tool",  "args",    "agent_id", "action", "conversation_id",
                                       "run_id",     "scope", "message", "devices",  "title",  "id",
                                       "body",       "data",  "held",    "holder",   "kind",   "detail"};
    QVariantMap frame;
    const uint8_t kind = r.byte();
    frame.insert(QStringLiteral("type"),
                 (kind & 0x80) != 0 ? anyValue(r, 1) : QVariant(QString::fromLatin1(types[kind % 8])));
    for (const char *key : keys) {
        if ((r.byte() & 1) != 0)
            frame.insert(QString::fromLatin1(key), anyValue(r, 1));
    }
    return frame;
}

void checkReaders(const QVariantMap &frame) {
    const auto request = qm::DeviceChannelFrames::toolRequest(frame);
    check(request.has_value() == qm::DeviceChannelFrames::requestIdOf(frame).has_value());
    if (request) {
        check(!request->problem.isEmpty() || !request->tool.trimmed().isEmpty());
        // The answer to it, good or bad, reads back as one answer to that request.
        const qm::DeviceToolResult result = request->problem.isEmpty() ? qm::DeviceToolResult::answer(request->args)
                                                                       : qm::DeviceToolResult::failed(request->problem);
        const auto answer = qm::DeviceChannelFrames::decode(QString::fromUtf8(
            qm::DeviceChannelFrames::encode(qm::DeviceChannelFrames::toolResponse(request->requestId, result))));
        check(answer.has_value());
        check(answer->value(QStringLiteral("type")).toString() == QLatin1String("tool_response"));
        check(answer->value(QStringLiteral("request_id")).toString() == request->requestId);
        check(answer->value(QStringLiteral("ok")).toBool() == result.ok);
        check(answer->contains(QStringLiteral("result")) != answer->contains(QStringLiteral("error")));
    }
    const auto control = qm::DeviceChannelFrames::agentControl(frame);
    check(control.has_value() == request.has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int argc = 1;
    static char name[] = "device_channel_frames_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const bool quiet = [] {
        qm::log::setPrintSink([](const QString &) {});
        return true;
    }();
    (void)quiet;
    // A client without a channel: frames are handled, answers have nowhere to go.
    // The tools answer at once (or fail at once), so that what is fuzzed is the
    // channel's handling of frames, not the waits of real tools.
    static const std::shared_ptr<qm::DeviceToolService> client = [] {
        auto made = qm::DeviceToolService::create(std::make_shared<qm::DeviceTools>());
        made->setDispatch([](QString tool, QVariantMap args, qm::DeviceToolProgress,
                             std::optional<QString>) -> QCoro::Task<qm::DeviceToolResult> {
            if (tool.startsWith(QLatin1Char('x')))
                throw std::runtime_error("the tool failed");
            co_return qm::DeviceToolResult::answer(std::move(args));
        });
        return made;
    }();

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (const auto decoded = qm::DeviceChannelFrames::decode(text))
        checkReaders(*decoded);
    client->handleText(text);

    Recipe recipe{data, size};
    const QVariantMap built = frameFrom(recipe);
    checkReaders(built);
    client->handleText(QString::fromUtf8(qm::DeviceChannelFrames::encode(built)));

    QCoreApplication::processEvents();
    check(client->requestsInFlight() == 0);
    return 0;
}
