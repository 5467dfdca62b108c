#pragma once
// Thumbnails and playable proxies, made by ffmpeg children of the service's main thread:
// at most kMaxChildren at once (the rest wait their turn), each killed at its time limit
// and with the service. What is made is kept under the library's "_index" ("thumbs/",
// "proxies/") and made again only when it is missing. Requests for the same thumbnail
// while it is being made share the one child.

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

class QProcess;

namespace lsvc {

class MediaMaker : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxChildren = 2;
    static constexpr int kThumbLimitMs = 30'000;
    static constexpr int kProxyLimitMs = 15 * 60'000;

    using Done = std::function<void(std::optional<QString> file)>;
    explicit MediaMaker(QObject *parent = nullptr);
    ~MediaMaker() override;

    // The thumbnail (a JPEG at most width pixels wide) of the file, made when missing.
    void thumbnail(const QString &index, const QString &id, const QString &file, bool video, int width, Done done);
    enum class Proxy { ready, making, failed };
    // The proxy of the file; when it is missing, its making starts (or goes on).
    Proxy proxy(const QString &index, const QString &id, const QString &file, bool video, QString *path);
    // Drops what was made for the item.
    static void forget(const QString &index, const QString &id);

private:
    struct Task {
        QString key;
        QString output;
        QStringList arguments;
        int limitMs = 0;
    };
    void queue(Task task);
    void next();

    std::deque<Task> m_waiting;
    QHash<QString, QList<Done>> m_listeners;
    QSet<QString> m_failed;
    QSet<QString> m_busy;
    QList<QProcess *> m_children;
};

} // namespace lsvc
