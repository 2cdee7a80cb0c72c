/*
 * Maps each operation result to its enumerator's name, as a literal that the caller must not free.
 */
#include "host/NetworkReplayStreaming/ReplayResults.h"

const TCHAR* LexToString(EReplayOperationResult Result)
{
    switch (Result)
    {
    case EReplayOperationResult::Success:
        return TEXT("Success");
    case EReplayOperationResult::Unsupported:
        return TEXT("Unsupported");
    case EReplayOperationResult::ReplayNotFound:
        return TEXT("ReplayNotFound");
    case EReplayOperationResult::Canceled:
        return TEXT("Canceled");
    case EReplayOperationResult::NotEnoughSpace:
        return TEXT("NotEnoughSpace");
    case EReplayOperationResult::NetworkError:
        return TEXT("NetworkError");
    case EReplayOperationResult::Unspecified:
        return TEXT("Unspecified");
    }
    // Reached only by a value outside the enumeration, such as 7; without a default label,
    // compilers can warn about an unhandled enumerator.
    return TEXT("Unknown");
}
