#pragma once
// The errors a tool body raises instead of answering: an argument error for missing or
// malformed arguments, a state error for a refused or impossible action. Their text is
// a sentence for the agent that ends with what to do next; the dispatcher of the tool
// turns a raised error into the tool's error text.

#include <QString>

#include <stdexcept>

namespace qm {

class ToolArgumentError : public std::invalid_argument {
public:
    explicit ToolArgumentError(const QString &sentence) : std::invalid_argument(sentence.toStdString()) {}
    QString sentence() const { return QString::fromUtf8(what()); }
};

class ToolStateError : public std::runtime_error {
public:
    explicit ToolStateError(const QString &sentence) : std::runtime_error(sentence.toStdString()) {}
    QString sentence() const { return QString::fromUtf8(what()); }

    // A facility this computer does not have (yet): "<facility> is not available on this
    // computer, so nothing was done. <next>"
    static ToolStateError notAvailable(const QString &facility, const QString &next) {
        return ToolStateError(facility + QStringLiteral(" is not available on this computer, so nothing was done. ") +
                              next);
    }
};

} // namespace qm
