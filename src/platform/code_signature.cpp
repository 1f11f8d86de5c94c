/*
 * Checks an installer's Authenticode signature by running osslsigncode as a child process and
 * reading what it prints. verify starts the program, waits for it under a time limit and hands its
 * exit code and output to problemOf; any result but Problem::None is thrown as an AppError with
 * the text from signatureProblemText. Running processes are listed in m_running, through which
 * stop() and the destructor kill them.
 */
#include "code_signature.h"

#include "base/errors.h"

#include <QProcess>
#include <QScopeGuard>

#include <qcoro/qcoroprocess.h>

#include <algorithm>

using authenticode::Problem;

QString signatureProblemText(Problem problem)
{
    switch (problem) {
    case Problem::None:
        return {};
    case Problem::NotSigned:
        return QStringLiteral("The installer is not signed");
    case Problem::Tampered:
        return QStringLiteral("The installer was changed after it was signed");
    case Problem::Untrusted:
        return QStringLiteral("The installer's signature is not from a trusted publisher");
    case Problem::NotForCodeSigning:
        return QStringLiteral("The installer was not signed with a code-signing certificate");
    case Problem::Expired:
        return QStringLiteral("The installer's signing certificate has expired");
    case Problem::Revoked:
        return QStringLiteral("The installer's signing certificate was revoked");
    case Problem::RevocationUnknown:
        return QStringLiteral("Whether the installer's signing certificate was revoked could not be checked");
    case Problem::NotAProgram:
        return QStringLiteral("The installer is not a Windows program");
    case Problem::CheckUnavailable:
        return QStringLiteral("The code signature cannot be checked here");
    // Leaves the switch for the general text below, which also serves a value outside the
    // enumerators.
    case Problem::Other:
        break;
    }
    return QStringLiteral("The installer's signature did not verify");
}

OsslsigncodeCheck::OsslsigncodeCheck(QString trustedCaFile, QString program)
    : m_caFile(std::move(trustedCaFile)), m_program(std::move(program))
{}

OsslsigncodeCheck::~OsslsigncodeCheck()
{
    stop();
}

void OsslsigncodeCheck::stop()
{
    // Only kills; each verify takes its own process off the list. A killed process has not exited
    // normally, so its verify throws.
    for (QProcess *process : *m_running)
        process->kill();
}

Problem OsslsigncodeCheck::problemOf(int exitCode, const QByteArray &output)
{
    // Success needs all three signs: output holding both the "ok" and the "failed" line does not
    // pass, even with exit code 0.
    if (exitCode == 0 && output.contains("Signature verification: ok")
        && !output.contains("Signature verification: failed"))
        return Problem::None;
    // From here the first match decides, so the order ranks the causes: output with both
    // "MISMATCH" and "certificate has expired" is reported as Tampered.
    if (output.contains("No signature found"))
        return Problem::NotSigned;
    if (output.contains("MISMATCH"))
        return Problem::Tampered;
    if (output.contains("Unsupported Signer's certificate purpose"))
        return Problem::NotForCodeSigning;
    if (output.contains("certificate has expired"))
        return Problem::Expired;
    if (output.contains("certificate revoked"))
        return Problem::Revoked;
    // OpenSSL releases differ in writing "self-signed" with or without the hyphen, so both forms
    // are looked for.
    for (const char *untrusted : {"unable to get local issuer certificate", "unable to get issuer certificate",
                                  "self-signed certificate", "self signed certificate"})
        if (output.contains(untrusted))
            return Problem::Untrusted;
    if (output.contains("unsupported input file type"))
        return Problem::NotAProgram;
    return Problem::Other;
}

QCoro::Task<void> OsslsigncodeCheck::verify(QString file)
{
    QStringList arguments{QStringLiteral("verify"), QStringLiteral("-in"), file};
    if (!m_caFile.isEmpty())
        arguments << QStringLiteral("-CAfile") << m_caFile;
    // After a wait only locals are used: this check may be gone by then.
    const QString program = m_program;
    // Shares ownership of the list, so it outlives this check and can still be edited after a
    // wait.
    const std::shared_ptr<std::vector<QProcess *>> running = m_running;
    QProcess process;
    running->push_back(&process);
    // Declared after process, so it runs before process is destroyed, on a throw as well;
    // otherwise stop() could meet a dangling pointer.
    const auto unlist = qScopeGuard([&] { std::erase(*running, &process); });
    // Joins standard error to standard output, so problemOf sees the messages of both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A program that tries to read input gets end of file instead of waiting for it.
    process.setStandardInputFile(QProcess::nullDevice());
    auto coProcess = qCoro(process);
    auto starting = coProcess.start(program, arguments, QIODevice::ReadOnly);
    if (!co_await std::move(starting))
        throw AppError(QStringLiteral("The code signature cannot be checked: %1 could not be started (%2)")
                           .arg(program, process.errorString()));
    auto finishing = coProcess.waitForFinished(TimeoutMs);
    if (!co_await std::move(finishing)) {
        process.kill();
        throw AppError(QStringLiteral("The code signature check did not finish"));
    }
    // The exit code means something only after a normal exit, so this comes before problemOf.
    if (process.exitStatus() != QProcess::NormalExit)
        throw AppError(QStringLiteral("The code signature check stopped unexpectedly"));
    const Problem problem = problemOf(process.exitCode(), process.readAll());
    if (problem != Problem::None)
        throw AppError(signatureProblemText(problem));
}
