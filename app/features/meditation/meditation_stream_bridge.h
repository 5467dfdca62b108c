#pragma once
// Puts a MeditationAudioSource behind an address the audio engine can open: a server
// on 127.0.0.1 (a free port) that answers GET /<tag>-<random name>.mp3 from the source's
// byte-range answers. While the audio still downloads an answer is streamed without a
// length or range support, so the player reads on as bytes arrive and cannot seek;
// once the download has ended, ranges are answered whole with their Content-Range.
// Any other path is 404, so only the holder of the address reads the audio.

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {
class HttpExchange;
class LoopbackHttpServer;
struct HttpRequest;
} // namespace qm::platform

namespace qm {

class MeditationAudioSource;

class MeditationStreamBridge {
public:
    explicit MeditationStreamBridge(std::shared_ptr<MeditationAudioSource> source);
    ~MeditationStreamBridge();
    MeditationStreamBridge(const MeditationStreamBridge &) = delete;
    MeditationStreamBridge &operator=(const MeditationStreamBridge &) = delete;

    // The address to play; empty when no port could be had.
    QString url() const { return m_url; }
    std::shared_ptr<MeditationAudioSource> source() const { return m_source; }

private:
    static QCoro::Task<void> serve(std::shared_ptr<MeditationAudioSource> source, QString path,
                                   platform::HttpRequest request, std::shared_ptr<platform::HttpExchange> exchange);

    std::shared_ptr<MeditationAudioSource> m_source;
    std::unique_ptr<platform::LoopbackHttpServer> m_server;
    QString m_url;
};

} // namespace qm
