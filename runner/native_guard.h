#pragma once
// The program's guard against exceptions that escape event handlers and channel
// handlers (the application's and the plug-ins' code). Such an exception is
// reported on standard error and the event loop goes on; the event or call that
// raised it is lost.

#include "foundation/method_channel.h"

#include <QApplication>

#include <cstdio>
#include <exception>

namespace qm {

// Where the reports go: standard error unless a test points them elsewhere.
void setNativeExceptionStream(std::FILE *stream);

// "[runner] caught native exception from plugin callback: <what>\n", flushed.
void reportNativeException(const std::exception &error);
// "[runner] caught unknown native exception from plugin callback\n", flushed.
void reportUnknownNativeException();

// The Messenger guard: runs a channel handler and reports what it throws. The
// caller then gets the error "native_exception" with the exception's message.
Messenger::Guard nativeExceptionMessengerGuard();

// The program's application object: every event is delivered inside the guard.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace qm
