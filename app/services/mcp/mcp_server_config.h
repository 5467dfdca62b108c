#pragma once
// One configured tool server (MCP app): a plain value read from a configuration file
// (or made by the computer-use driver) and handed to the transports and clients.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qm {

struct McpServerConfig {
    // The member name under "mcpServers": the server's identity everywhere.
    QString key;
    // The program to run; empty for servers reached over HTTP.
    QString command;
    QStringList args;
    QMap<QString, QString> env;
    // The configuration file it was read from, or "quillmere" for the built-in server.
    QString source;
    // Lower-cased: "stdio", or any other word, which means streamable HTTP.
    QString transport = QStringLiteral("stdio");
    // Empty when the file gave none.
    QString url;
    QMap<QString, QString> headers;
    // The person marked it trusted in the program's own tool-server list: it runs
    // outside the sandbox.
    bool trusted = false;

    bool isStdio() const { return transport == QLatin1String("stdio"); }
    QVariantMap toJson() const {
        return {
            {QStringLiteral("key"), key}, {QStringLiteral("transport"), transport}, {QStringLiteral("source"), source}};
    }
};

} // namespace qm
