#pragma once
// The process's logging set-up and its two error hooks.
//
// LoggingService::initialize() switches debug printing off; plain printing stays on.
//
// ErrorHooks::install():
//  - interface errors (QML and JavaScript warnings and errors from the UI engine)
//    go first to the message handler installed before, then are printed as
//    "[UI ERROR] <message>" (with the file and line when the engine gives them);
//  - an exception that escapes a detached task (qm::spawn) is printed as
//    "[UNCAUGHT ASYNC] <message>" and counts as handled: the process goes on.
//    C++ exceptions carry no stack, so none is printed.

#include <QString>
#include <QtGlobal>

namespace qm {

class LoggingService {
public:
    static void initialize();
};

class ErrorHooks {
public:
    static constexpr const char *kUiErrorTag = "[UI ERROR] ";
    static constexpr const char *kUncaughtTag = "[UNCAUGHT ASYNC] ";

    static void install();
    // Puts the previous message handler and the default uncaught hook back (tests).
    static void uninstall();
    static bool isInstalled();

    // Whether a message comes from the UI engine (QML or JavaScript).
    static bool isInterfaceMessage(QtMsgType type, const QMessageLogContext &context);
};

} // namespace qm
