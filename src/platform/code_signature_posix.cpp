/*
 * Hands out the osslsigncode check with its default arguments, so the system's authorities count.
 */
#include "code_signature.h"

std::unique_ptr<CodeSignatureCheck> systemCodeSignatureCheck()
{
    return std::make_unique<OsslsigncodeCheck>();
}
