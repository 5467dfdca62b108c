#pragma once
// The program's own secrets handed to it in environment variables (the model
// provider's key, tokens): read once, kept in memory and taken out of the process
// environment, so that no child program (a shell command, a Python script, a tool
// server, the coding agent) inherits them. Every child's environment is built with
// childEnvironment(), which leaves them out whatever its base holds.

#include <QProcessEnvironment>
#include <QString>
#include <QStringView>

#include <optional>

namespace qm::platform {

// Whether name is one of the program's secret variables: a "QUILLMERE_" name with a
// KEY, TOKEN, SECRET, PASSWORD, PASSPHRASE or CREDENTIAL part
// ("QUILLMERE_MODEL_API_KEY", "QUILLMERE_CODING_TOKEN"). Letter case is ignored.
bool isProgramSecretVariable(QStringView name);

// Moves every program secret variable from the process environment into memory. Start-up
// calls it first thing, before any thread or child starts; calling it again takes
// what was set since (a later value of a name replaces the one kept). The text of a
// variable the program was started with is also overwritten where the kernel keeps the
// start-up environment, so /proc/<pid>/environ shows none of them.
void takeProgramSecrets();

// The value of a program secret variable given at start (or since; see
// takeProgramSecrets), or nothing when it was not set.
std::optional<QString> programSecret(const char *name);

// The environment for a child program: base (by default this process's environment)
// without any program secret variable. A caller that hands one secret to a child on
// purpose inserts it afterwards.
QProcessEnvironment childEnvironment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

// Forgets the secrets kept in memory (tests that set the variables anew).
void forgetProgramSecretsForTests();

} // namespace qm::platform
