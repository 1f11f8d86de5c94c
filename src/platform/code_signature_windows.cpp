/*
 * Turns the result of authenticode::verify into a plain return or an AppError. Nothing here
 * suspends, so the caller is blocked for the whole check.
 */
#include "code_signature_windows.h"

#include "base/errors.h"

#include <string>

using authenticode::Problem;

QCoro::Task<void> WinVerifyTrustCheck::verify(QString file)
{
    const std::wstring path = file.toStdWString();
    long status = 0;
    const Problem problem = authenticode::verify(path.c_str(), &status);
    // Only Other shows the status: as quint32, -1 prints as 0xffffffff, without a sign.
    if (problem == Problem::Other)
        throw AppError(signatureProblemText(problem)
                       + QStringLiteral(" (0x%1)").arg(quint32(status), 8, 16, QLatin1Char('0')));
    if (problem != Problem::None)
        throw AppError(signatureProblemText(problem));
    co_return;
}

std::unique_ptr<CodeSignatureCheck> systemCodeSignatureCheck()
{
    return std::make_unique<WinVerifyTrustCheck>();
}
