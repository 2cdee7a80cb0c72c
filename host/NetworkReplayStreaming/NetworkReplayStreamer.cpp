#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"

FNetResultManager::~FNetResultManager() = default;

INetworkReplayStreamer::~INetworkReplayStreamer() = default;

ENetworkReplayError::Type INetworkReplayStreamer::GetLastError() const
{
    return LastError;
}

bool INetworkReplayStreamer::HasError() const
{
    return LastError != ENetworkReplayError::None || !ExtendedErrors.IsEmpty();
}

void INetworkReplayStreamer::HandleLastError(FNetResultManager& ResultManager)
{
    // Taken out first, so a manager that reports a new error while handling one keeps it for next time.
    TArray<FNetResult> Pending = std::move(ExtendedErrors);
    ExtendedErrors.Empty();
    LastError = ENetworkReplayError::None;
    for (const FNetResult& Result : Pending)
    {
        ResultManager.HandleNetResult(Result);
    }
}

void INetworkReplayStreamer::SetExtendedError(const FNetResult& Result)
{
    ExtendedErrors.Add(Result);
}

void INetworkReplayStreamer::AppendCommonReplayAttributes(TArray<FAnalyticsEventAttribute>& Attributes) const
{
    // Local streamers have no attributes of their own to add.
    static_cast<void>(Attributes);
}
