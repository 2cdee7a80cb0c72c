/*
 * Checks calls that the null streamer does not support or has nothing to do for: what they log,
 * what they hand to their callback, and that files and state stay as they were. A table pairs a
 * call with its message and the kind of record expected. Capture turns the different record types
 * into one FDelivery, so a single loop can judge the rows. A subclass that overrides the basic
 * forms then shows that the forms with more arguments are passed on to them by virtual call. Setup
 * that may log or write files comes before the log is cleared and before the recording file
 * manager is made.
 */
#include "tests/module/StreamerTestSupport.h"

#include <functional>
#include <memory>

namespace ReplayTest
{
namespace
{

using FUnsupportedTest = FStreamerTest;

// What an operation handed to its callback.
struct FDelivery
{
    // Counted rather than flagged, so that a callback called twice is noticed as well as one that
    // is not called.
    int Count = 0;
    // Starts as a value that no row expects, so a delivery that did not happen cannot pass for
    // Unsupported. The false below serves the same end.
    EReplayOperationResult Result = EReplayOperationResult::Success;
    bool bEmptyPayload = false;
    // Points to a string literal given by the helpers, so it needs no owner. It is compared by
    // content, not by address.
    const char* Kind = "";
};

// Builds a delegate that reduces a record to an FDelivery. ResultType must have a Result member;
// the rest of its payload differs by type, so the caller supplies the test for emptiness. Callers
// name ResultType explicitly, because it cannot be deduced from a lambda passed as std::function.
// The delivery is held by reference and has to outlive the delegate.
template <typename ResultType>
TDelegate<void(const ResultType&)> Capture(FDelivery& Delivery, const char* Kind,
                                           std::function<bool(const ResultType&)> IsEmpty)
{
    return TDelegate<void(const ResultType&)>::CreateLambda(
        [&Delivery, Kind, IsEmpty](const ResultType& Result)
        {
            ++Delivery.Count;
            Delivery.Result = Result.Result;
            Delivery.bEmptyPayload = IsEmpty(Result);
            Delivery.Kind = Kind;
        });
}

// Like the helpers after it, fixes the record type, its printed name and its test for emptiness,
// so a table row has to name just the delivery.
FEnumerateEventsCallback EventsCallback(FDelivery& Delivery)
{
    return Capture<FEnumerateEventsResult>(Delivery, "FEnumerateEventsResult",
                                           [](const FEnumerateEventsResult& R)
                                           { return R.ReplayEventList.Events.IsEmpty(); });
}

// This record carries a single item instead of a list, so the item itself is asked whether it is
// empty.
FRequestEventDataCallback EventDataCallback(FDelivery& Delivery)
{
    return Capture<FRequestEventDataResult>(Delivery, "FRequestEventDataResult",
                                            [](const FRequestEventDataResult& R)
                                            { return R.ReplayEventListItem.IsEmpty(); });
}

FRequestEventGroupDataCallback GroupDataCallback(FDelivery& Delivery)
{
    return Capture<FRequestEventGroupDataResult>(Delivery, "FRequestEventGroupDataResult",
                                                 [](const FRequestEventGroupDataResult& R) {
                                                     // The record has two lists, items and their results.
                                                     // Both must be empty, so an answer with just one of
                                                     // them filled fails.
                                                     return R.ReplayEventListItems.IsEmpty() &&
                                                            R.ReplayEventListResults.IsEmpty();
                                                 });
}

FSearchEventsCallback SearchCallback(FDelivery& Delivery)
{
    return Capture<FSearchEventsResult>(Delivery, "FSearchEventsResult",
                                        [](const FSearchEventsResult& R)
                                        { return R.Streams.IsEmpty() && R.ReservedNames.IsEmpty(); });
}

// No payload is examined for this record, so the flag becomes true as soon as the callback runs
// and the result code carries the real check.
FRenameReplayCallback RenameCallback(FDelivery& Delivery)
{
    return Capture<FRenameReplayResult>(Delivery, "FRenameReplayResult",
                                        [](const FRenameReplayResult&) { return true; });
}

// Reserved names count as payload too, so a listing that puts a stored replay there instead of in
// Streams would fail.
FEnumerateStreamsCallback StreamsCallback(FDelivery& Delivery)
{
    return Capture<FEnumerateStreamsResult>(Delivery, "FEnumerateStreamsResult",
                                            [](const FEnumerateStreamsResult& R)
                                            { return R.Streams.IsEmpty() && R.ReservedNames.IsEmpty(); });
}

// One row of the table. The call is stored as a function, which lets operations with different
// arguments and callbacks run in the same loop.
struct FUnsupportedCase
{
    // Printed when a check fails. It tells overloads apart, since they share one message.
    const char* Form;
    // Compared as a whole, so extra text around it would fail.
    const char* Message;
    // The record kind expected, or null for an operation that takes no callback.
    const char* Kind;
    // Takes the interface, so a row goes through the virtual functions a host would use. Rows
    // without a callback leave the delivery untouched.
    std::function<void(INetworkReplayStreamer&, FDelivery&)> Call;
};

// Arguments whose content does not matter to the expected answers. At namespace scope the table's
// lambdas can use them without capturing.
const FString A(TEXT("a"));
const FString B(TEXT("b"));
const TArray<uint8> NoData;

// Each overload has its own row because any of them could lose its message or its callback on the
// way to the basic form. The two rows with a null kind, AddEvent and AddUserToReplay, take no
// callback. A new unsupported operation needs just a row here to be covered by both loops.
std::vector<FUnsupportedCase> UnsupportedCases()
{
    using S = INetworkReplayStreamer;
    using D = FDelivery;
    return {
        {"AddEvent", "FNullNetworkReplayStreamer::AddEvent is currently unsupported.", nullptr,
         [](S& Streamer, D&) { Streamer.AddEvent(1, A, B, NoData); }},
        {"EnumerateEvents(A)", "FNullNetworkReplayStreamer::EnumerateEvents is currently unsupported.",
         "FEnumerateEventsResult",
         [](S& Streamer, D& Out) { Streamer.EnumerateEvents(A, EventsCallback(Out)); }},
        {"EnumerateEvents(A, B)", "FNullNetworkReplayStreamer::EnumerateEvents is currently unsupported.",
         "FEnumerateEventsResult",
         [](S& Streamer, D& Out) { Streamer.EnumerateEvents(A, B, EventsCallback(Out)); }},
        {"EnumerateEvents(A, B, C)", "FNullNetworkReplayStreamer::EnumerateEvents is currently unsupported.",
         "FEnumerateEventsResult",
         [](S& Streamer, D& Out) { Streamer.EnumerateEvents(A, B, 0, EventsCallback(Out)); }},
        {"RequestEventData(A)", "FNullNetworkReplayStreamer::RequestEventData is currently unsupported.",
         "FRequestEventDataResult",
         [](S& Streamer, D& Out) { Streamer.RequestEventData(A, EventDataCallback(Out)); }},
        {"RequestEventData(A, B)", "FNullNetworkReplayStreamer::RequestEventData is currently unsupported.",
         "FRequestEventDataResult",
         [](S& Streamer, D& Out) { Streamer.RequestEventData(A, B, EventDataCallback(Out)); }},
        {"RequestEventData(A, B, C)",
         "FNullNetworkReplayStreamer::RequestEventData is currently unsupported.", "FRequestEventDataResult",
         [](S& Streamer, D& Out) { Streamer.RequestEventData(A, B, 0, EventDataCallback(Out)); }},
        {"RequestEventGroupData(A)",
         "FNullNetworkReplayStreamer::RequestEventGroupData is currently unsupported.",
         "FRequestEventGroupDataResult",
         [](S& Streamer, D& Out) { Streamer.RequestEventGroupData(A, GroupDataCallback(Out)); }},
        {"RequestEventGroupData(A, B)",
         "FNullNetworkReplayStreamer::RequestEventGroupData is currently unsupported.",
         "FRequestEventGroupDataResult",
         [](S& Streamer, D& Out) { Streamer.RequestEventGroupData(A, B, GroupDataCallback(Out)); }},
        {"RequestEventGroupData(A, B, C)",
         "FNullNetworkReplayStreamer::RequestEventGroupData is currently unsupported.",
         "FRequestEventGroupDataResult",
         [](S& Streamer, D& Out) { Streamer.RequestEventGroupData(A, B, 0, GroupDataCallback(Out)); }},
        {"SearchEvents", "FNullNetworkReplayStreamer::SearchEvents is currently unsupported.",
         "FSearchEventsResult", [](S& Streamer, D& Out) { Streamer.SearchEvents(A, SearchCallback(Out)); }},
        {"RenameReplayFriendlyName(A, B)",
         "FNullNetworkReplayStreamer::RenameReplayFriendlyName is currently unsupported.",
         "FRenameReplayResult",
         [](S& Streamer, D& Out) { Streamer.RenameReplayFriendlyName(A, B, RenameCallback(Out)); }},
        {"RenameReplayFriendlyName(A, B, C)",
         "FNullNetworkReplayStreamer::RenameReplayFriendlyName is currently unsupported.",
         "FRenameReplayResult",
         [](S& Streamer, D& Out) { Streamer.RenameReplayFriendlyName(A, B, 0, RenameCallback(Out)); }},
        {"RenameReplay(A, B)", "FNullNetworkReplayStreamer::RenameReplay is currently unsupported.",
         "FRenameReplayResult",
         [](S& Streamer, D& Out) { Streamer.RenameReplay(A, B, RenameCallback(Out)); }},
        {"RenameReplay(A, B, C)", "FNullNetworkReplayStreamer::RenameReplay is currently unsupported.",
         "FRenameReplayResult",
         [](S& Streamer, D& Out) { Streamer.RenameReplay(A, B, 0, RenameCallback(Out)); }},
        {"EnumerateRecentStreams",
         "FNullNetworkReplayStreamer::EnumerateRecentStreams is currently unsupported.",
         "FEnumerateStreamsResult",
         [](S& Streamer, D& Out)
         { Streamer.EnumerateRecentStreams(FNetworkReplayVersion(), 0, StreamsCallback(Out)); }},
        {"AddUserToReplay", "FNullNetworkReplayStreamer::AddUserToReplay is currently unsupported.", nullptr,
         [](S& Streamer, D&) { Streamer.AddUserToReplay(A); }},
    };
}

TEST_F(FUnsupportedTest, EachOperationLogsItsMessageAndReportsUnsupported)
{
    // A stored replay, so that an empty listing is not for want of replays.
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("stored"));
    // Stopped before the file manager below is made, so the files written by this recording are
    // not among the operations it lists.
    Recorder->StopStreaming();

    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    // Stays in place for the whole table: one file operation by any row makes the check after the
    // loop fail.
    FRecordingFileManager FileManager;
    for (const FUnsupportedCase& Case : UnsupportedCases())
    {
        // Cleared for each row, so the single line expected belongs to this call and not to setup
        // or an earlier row.
        Log.Clear();
        FDelivery Delivery;
        Case.Call(*Streamer, Delivery);
        const std::vector<FCapturedLog> Lines = Log.Lines();
        // Has to stop the test when it fails, because front() on an empty vector is undefined.
        ASSERT_EQ(Lines.size(), 1u) << Case.Form;
        EXPECT_EQ(Lines.front().Message, FString::FromUtf8(Case.Message)) << Case.Form;
        EXPECT_EQ(Lines.front().Category, FString(TEXT("LogNullReplay"))) << Case.Form;
        EXPECT_EQ(Lines.front().Verbosity, ELogVerbosity::Log) << Case.Form;
        // Rows without a callback are judged by their log line alone.
        if (Case.Kind)
        {
            EXPECT_EQ(Delivery.Count, 1) << Case.Form;
            EXPECT_STREQ(Delivery.Kind, Case.Kind) << Case.Form;
            EXPECT_EQ(Delivery.Result, EReplayOperationResult::Unsupported) << Case.Form;
            EXPECT_TRUE(Delivery.bEmptyPayload) << Case.Form;
        }
    }
    EXPECT_TRUE(FileManager.Operations().empty()) << ::testing::PrintToString(FileManager.Operations());
    // A refused operation must not change the state, so after all the rows the streamer could
    // still start a stream.
    EXPECT_EQ(Streamer->GetStreamerState(), EReplayStreamerState::Idle);
}

TEST_F(FUnsupportedTest, RecordsArriveWhenTheMessagesAreFilteredOut)
{
    // Display is more severe than Log, the level of these messages, so they are filtered out. The
    // callback must still run: an answer tied to the log statement would be lost here.
    LogNullReplay.SetVerbosity(ELogVerbosity::Display);
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    for (const FUnsupportedCase& Case : UnsupportedCases())
    {
        FDelivery Delivery;
        Case.Call(*Streamer, Delivery);
        // A row without a callback expects 0, which is the delivery's starting value.
        EXPECT_EQ(Delivery.Count, Case.Kind ? 1 : 0) << Case.Form;
        if (Case.Kind)
        {
            EXPECT_EQ(Delivery.Result, EReplayOperationResult::Unsupported) << Case.Form;
        }
    }
    // The log is not cleared between rows, so this covers the whole table and shows that the
    // filter was in force.
    EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(FUnsupportedTest, UnboundCallbacksOnlyLog)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    // Default-made callbacks are unbound, so an operation has to test them before calling. The
    // first two still log their message.
    Streamer->EnumerateEvents(A, FEnumerateEventsCallback());
    Streamer->RenameReplay(A, B, 0, FRenameReplayCallback());
    // These two are not in the table of unsupported calls. Here they need only return without a
    // bound callback; what they log is not checked.
    Streamer->StartStreaming(FStartStreamingRequest(), FStartStreamingCallback());
    Streamer->DownloadHeader(FDownloadHeaderCallback());
    // Exact counts of two messages, so lines logged by the other two calls do not disturb them.
    EXPECT_EQ(Log.CountExact(TEXT("FNullNetworkReplayStreamer::EnumerateEvents is currently unsupported.")),
              1);
    EXPECT_EQ(Log.CountExact(TEXT("FNullNetworkReplayStreamer::RenameReplay is currently unsupported.")), 1);
}

// Counts the calls that reach each basic form; the further forms must arrive here too.
class FOverridingStreamer : public FNullNetworkReplayStreamer
{
public:
    using FNullNetworkReplayStreamer::DeleteFinishedStream;
    using FNullNetworkReplayStreamer::EnumerateEvents;
    using FNullNetworkReplayStreamer::KeepReplay;
    using FNullNetworkReplayStreamer::RenameReplay;
    using FNullNetworkReplayStreamer::RenameReplayFriendlyName;
    using FNullNetworkReplayStreamer::RequestEventData;
    using FNullNetworkReplayStreamer::RequestEventGroupData;

    // Without the using declarations above, this override would hide the inherited overloads of
    // the same name in this class. The basic form has no parameter for a replay name, so the group
    // is all that can be recorded.
    void EnumerateEvents(const FString& Group, const FEnumerateEventsCallback&) override
    {
        Reached(TEXT("Events ") + Group);
    }
    // As with events, just the id arrives; a replay name given to a longer form has no place here.
    void RequestEventData(const FString& EventId, const FRequestEventDataCallback&) override
    {
        Reached(TEXT("Data ") + EventId);
    }
    void RequestEventGroupData(const FString& Group, const FRequestEventGroupDataCallback&) override
    {
        Reached(TEXT("Group ") + Group);
    }
    // Both names are recorded in order, so a form that swapped them would be noticed.
    void RenameReplayFriendlyName(const FString& Name, const FString& NewName,
                                  const FRenameReplayCallback&) override
    {
        Reached(TEXT("Friendly ") + Name + TEXT(" ") + NewName);
    }
    void RenameReplay(const FString& Name, const FString& NewName, const FRenameReplayCallback&) override
    {
        Reached(TEXT("Rename ") + Name + TEXT(" ") + NewName);
    }
    void DeleteFinishedStream(const FString& Name, const FDeleteFinishedStreamCallback&) override
    {
        Reached(TEXT("Delete ") + Name);
    }
    // The flag is spelled out as "keep" or "drop", so a form that passes on a fixed value instead
    // of its argument is noticed.
    void KeepReplay(const FString& Name, bool bKeep, const FKeepReplayCallback&) override
    {
        Reached(TEXT("Keep ") + Name + (bKeep ? TEXT(" keep") : TEXT(" drop")));
    }

    // Holds UTF-8 text in order of arrival, so it can be compared with plain literals and printed
    // readably.
    std::vector<std::string> Calls;

private:
    // Records the call and nothing more: the overrides do not run their callback, which fits the
    // test below as it passes unbound ones.
    void Reached(const FString& Call) { Calls.push_back(Call.ToUtf8()); }
};

TEST_F(FUnsupportedTest, FurtherFormsReachTheBasicFormThroughTheStreamersOwnTable)
{
    // Kept as the derived type so that Calls can be read at the end, while the calls themselves go
    // through the interface.
    const std::unique_ptr<FOverridingStreamer> Derived = std::make_unique<FOverridingStreamer>();
    INetworkReplayStreamer& Streamer = *Derived;
    const FString Replay(TEXT("replay"));
    const FString Group(TEXT("group"));
    // The replay name and the 4 are dropped on the way, so both calls arrive as "Events group". A
    // longer form that answered by itself would leave its entry out.
    Streamer.EnumerateEvents(Replay, Group, FEnumerateEventsCallback());
    Streamer.EnumerateEvents(Replay, Group, 4, FEnumerateEventsCallback());
    Streamer.RequestEventData(Replay, TEXT("id"), FRequestEventDataCallback());
    Streamer.RequestEventData(Replay, TEXT("id"), 4, FRequestEventDataCallback());
    Streamer.RequestEventGroupData(Replay, Group, FRequestEventGroupDataCallback());
    Streamer.RequestEventGroupData(Replay, Group, 4, FRequestEventGroupDataCallback());
    // The basic forms from here on take the replay name, so only the 4 is dropped and "replay"
    // appears in what they record.
    Streamer.RenameReplayFriendlyName(Replay, TEXT("new"), 4, FRenameReplayCallback());
    Streamer.RenameReplay(Replay, TEXT("other"), 4, FRenameReplayCallback());
    Streamer.DeleteFinishedStream(Replay, 4, FDeleteFinishedStreamCallback());
    // Called with both values, so the flag is seen to pass unchanged.
    Streamer.KeepReplay(Replay, true, 4, FKeepReplayCallback());
    Streamer.KeepReplay(Replay, false, 4, FKeepReplayCallback());

    // One entry for each of the eleven calls, in call order. Comparing whole lists also catches a
    // form that forwards twice or reaches the wrong basic form.
    const std::vector<std::string> Expected = {
        "Events group",
        "Events group",
        "Data id",
        "Data id",
        "Group group",
        "Group group",
        "Friendly replay new",
        "Rename replay other",
        "Delete replay",
        "Keep replay keep",
        "Keep replay drop",
    };
    EXPECT_EQ(Derived->Calls, Expected);
    EXPECT_TRUE(Log.Lines().empty()) << "the overrides replace the basic forms, messages included";
}

TEST_F(FUnsupportedTest, OperationsWithNothingToDoLeaveEverythingAlone)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    // Recording gives these calls something to disturb: an open stream, a state and a name, the
    // last two checked at the end.
    StartRecording(*Streamer, TEXT("m"));
    // Done after the start, as is making the file manager, so that lines and operations of the
    // start are not counted against the calls below.
    Log.Clear();
    FRecordingFileManager FileManager;
    // Left null on purpose: setting no provider has to be accepted as quietly as the other calls.
    TSharedPtr<IAnalyticsProvider> NoProvider;

    Streamer->UpdatePlaybackTime(100);
    Streamer->SetHighPriorityTimeRange(1, 2);
    // Must stay silent, unlike AddEvent, which logs that it is unsupported.
    Streamer->AddOrUpdateEvent(A, 1, A, B, NoData);
    Streamer->RefreshHeader();
    Streamer->SetTimeBufferHintSeconds(2.5f);
    Streamer->SetAnalyticsProvider(NoProvider);
    Streamer->ReleaseUnusedResources();

    // True although nothing has been written, so this answer does not follow the published offset
    // as IsDataAvailable does.
    EXPECT_TRUE(Streamer->IsDataAvailableForTimeRange(0, 1000));
    EXPECT_FALSE(Streamer->IsLoadingCheckpoint());
    EXPECT_EQ(Streamer->GetMaxFriendlyNameSize(), 0u);
    EXPECT_EQ(Streamer->GetMaxConcurrentStreams(), 1u);
    EXPECT_TRUE(Log.Lines().empty());
    EXPECT_TRUE(FileManager.Operations().empty()) << ::testing::PrintToString(FileManager.Operations());
    EXPECT_EQ(Streamer->GetStreamerState(), EReplayStreamerState::Recording);
    EXPECT_EQ(Streamer->GetCurrentStreamName(), FString(TEXT("m")));
}

TEST_F(FUnsupportedTest, ConstantAnswers)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    // Only 0 is supported. The last value has all 32 bits set and shows that a number far from the
    // small ones is also refused.
    for (const uint32 Kind : {0u, 1u, 2u, 0xffffffffu})
    {
        EXPECT_EQ(Streamer->IsKindSupported(static_cast<EReplayCheckpointType>(Kind)), Kind == 0) << Kind;
    }
    // Asked through the base class, because that is the view the host's frame step has of a
    // streamer.
    const FTickableGameObject& Tickable = AsNull(Streamer);
    EXPECT_TRUE(Tickable.IsTickable());
    EXPECT_TRUE(Tickable.IsTickableWhenPaused());
    EXPECT_TRUE(Tickable.IsTickableInEditor());
    EXPECT_TRUE(Tickable.IsTickableInGame());
    // False although IsTickableWhenPaused is true. The two are separate questions with different
    // answers, so neither should be derived from the other.
    EXPECT_FALSE(Tickable.IsAllowedToTickWhilePaused());
    EXPECT_FALSE(Tickable.IsTickedByParent());
}

} // namespace
} // namespace ReplayTest
