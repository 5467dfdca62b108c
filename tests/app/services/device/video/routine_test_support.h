#pragma once
// What the video runner tests share: an Ed25519 key of the test's own that signs the
// fake routines, small Node programs written into a folder, and a task started now
// whose end the test waits for while it moves the virtual clock itself.

#include "services/device/video/routine_script.h"
#include "support/await.h"
#include "support/test_ed25519_key.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

namespace qm::test {

class TestRoutineKey : public TestEd25519Key {
public:
    // body with its signature line for the routine name.
    QByteArray sign(const QByteArray &body, const QString &name) const {
        QByteArray content = body;
        if (!content.endsWith('\n'))
            content += '\n';
        const QByteArray message = QByteArrayLiteral("quillmere-routine-v1\n") + name.toUtf8() + '\n' + content;
        return content + kRoutineSignaturePrefix + signRaw(message).toBase64() + '\n';
    }
};

// A task that runs now; done() tells when it has ended.
template <class T>
class Started {
public:
    explicit Started(QCoro::Task<T> task)
        : m_out(std::make_shared<detail::Outcome<T>>()), m_runner(detail::capture<T>(std::move(task), m_out)) {}
    bool done() const { return m_out->done; }
    // Waits (in real time, the virtual clock standing still) for the end and gives the value.
    T wait(int realTimeoutMs = 20000) {
        if (!waitUntil([this] { return m_out->done; }, realTimeoutMs))
            throw AwaitTimeout();
        if (m_out->error)
            std::rethrow_exception(m_out->error);
        if constexpr (!std::is_void_v<T>)
            return *m_out->value;
    }

private:
    std::shared_ptr<detail::Outcome<T>> m_out;
    QCoro::Task<void> m_runner;
};

inline void writeRoutineFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace qm::test
