#include "features/meditation/meditation_stream_bridge.h"

#include "features/meditation/meditation_audio_source.h"
#include "foundation/async.h"
#include "platform/backend/server/http_server.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

struct ByteRange {
    std::optional<qint64> start;
    std::optional<qint64> last; // inclusive, as the header writes it
    std::optional<qint64> suffix;
};

// "bytes=S-", "bytes=S-E" or "bytes=-N"; none for anything else (the whole audio).
std::optional<ByteRange> parseRange(const QByteArray &header) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"));
    const auto match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return std::nullopt;
    const QString first = match.captured(1);
    const QString second = match.captured(2);
    ByteRange range;
    if (first.isEmpty()) {
        if (second.isEmpty())
            return std::nullopt;
        range.suffix = second.toLongLong();
        return range;
    }
    range.start = first.toLongLong();
    if (!second.isEmpty())
        range.last = second.toLongLong();
    if (range.last && *range.last < *range.start)
        return std::nullopt;
    return range;
}

QString randomName() {
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

MeditationStreamBridge::MeditationStreamBridge(std::shared_ptr<MeditationAudioSource> source)
    : m_source(std::move(source)) {
    // The name begins with the source's media tag, which the engine shows as the
    // title of what it plays.
    const QString path = QLatin1Char('/') + QLatin1String(MeditationAudioSource::kMediaTag) + QLatin1Char('-') +
                         randomName() + QStringLiteral(".mp3");
    const std::weak_ptr<MeditationAudioSource> weak = m_source;
    m_server = std::make_unique<platform::LoopbackHttpServer>(
        [weak, path](platform::HttpRequest request,
                     std::shared_ptr<platform::HttpExchange> exchange) -> QCoro::Task<void> {
            const auto source = weak.lock();
            if (!source) {
                exchange->respondError(410, QStringLiteral("This meditation's audio is no longer open."));
                co_return;
            }
            co_await serve(source, path, std::move(request), std::move(exchange));
        });
    if (m_server->listen())
        m_url = QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(path);
}

MeditationStreamBridge::~MeditationStreamBridge() {
    if (m_server)
        m_server->closeAll();
}

QCoro::Task<void> MeditationStreamBridge::serve(std::shared_ptr<MeditationAudioSource> source, QString path,
                                                platform::HttpRequest request,
                                                std::shared_ptr<platform::HttpExchange> exchange) {
    if (request.path != path) {
        exchange->respondError(404, QStringLiteral("Not found."));
        co_return;
    }
    if (!platform::onlyMethod(request, *exchange, "GET"))
        co_return;
    const std::optional<ByteRange> range = parseRange(request.header("Range"));
    std::optional<qint64> start;
    std::optional<qint64> end;
    if (range && range->start) {
        start = range->start;
        if (range->last)
            end = *range->last + 1;
    } else if (range && range->suffix && !source->isDownloading()) {
        start = std::max<qint64>(0, source->bufferedBytes() - *range->suffix);
    }

    auto asking = source->request(start, end);
    const MeditationAudioSource::Answer answer = co_await std::move(asking);
    if (exchange->isGone()) {
        answer.stream->cancel();
        co_return;
    }
    const QByteArray type = answer.contentType.toLatin1();

    if (answer.rangesSupported) {
        // The whole audio is here: answer the range at once, with its length.
        const qint64 total = answer.totalLength.value_or(0);
        const qint64 from = answer.offset.value_or(0);
        if (range && from >= total && total > 0) {
            exchange->respond(416, type, QByteArray(), {{"Content-Range", "bytes */" + QByteArray::number(total)}});
            co_return;
        }
        QByteArray body;
        try {
            while (true) {
                auto reading = answer.stream->next();
                const std::optional<QByteArray> chunk = co_await std::move(reading);
                if (!chunk)
                    break;
                body += *chunk;
            }
        } catch (const std::exception &) {
            exchange->abortConnection();
            co_return;
        }
        platform::HttpHeaders headers{{"Accept-Ranges", "bytes"}};
        if (!range) {
            exchange->respond(200, type, body, headers);
            co_return;
        }
        const qint64 last = from + body.size() - 1;
        headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(last) +
                                                 '/' + QByteArray::number(total));
        exchange->respond(206, type, body, headers);
        co_return;
    }

    // Still downloading: the bytes go out as they arrive, without a length, and the
    // answer ends with the audio (or breaks off with the download).
    exchange->beginStream({{"Content-Type", type}, {"Cache-Control", "no-store"}});
    const std::shared_ptr<MeditationAudioSource::Reader> reader = answer.stream;
    QObject::connect(exchange.get(), &platform::HttpExchange::clientGone, exchange.get(),
                     [reader] { reader->cancel(); });
    try {
        while (!exchange->isGone()) {
            auto reading = reader->next();
            const std::optional<QByteArray> chunk = co_await std::move(reading);
            if (!chunk)
                break;
            exchange->sendRaw(*chunk);
        }
    } catch (const std::exception &) {
        exchange->abortConnection();
        co_return;
    }
    exchange->endEventStream();
}

} // namespace qm
