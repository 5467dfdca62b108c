#include "platform/documents/sql_writer_thread.h"

#include "foundation/handoff.h"

#include <QCoreApplication>
#include <QObject>
#include <QSqlDatabase>
#include <QThread>

namespace qm::platform {

SqlWriterThread::SqlWriterThread(const QString &threadName) : m_context(new QObject) {
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(threadName);
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

SqlWriterThread::~SqlWriterThread() { end(); }

void SqlWriterThread::post(std::function<void()> job, std::function<void(std::exception_ptr)> done) {
    QObject *app = QCoreApplication::instance();
    const std::shared_ptr<void> handoff = trackHandoff();
    auto onThread = [job = std::move(job), done = std::move(done), app, handoff]() mutable {
        std::exception_ptr error;
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        if (app && done)
            QMetaObject::invokeMethod(
                app, [done = std::move(done), error, handoff]() { done(error); }, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(m_context, std::move(onThread), Qt::QueuedConnection);
}

void SqlWriterThread::end(std::function<void()> last) {
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_context,
        [last = std::move(last)]() {
            if (last)
                last();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_thread->wait();
    m_thread.reset();
    delete m_context;
    m_context = nullptr;
}

void closeNamedConnection(QString &name) {
    if (name.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
    name.clear();
}

} // namespace qm::platform
