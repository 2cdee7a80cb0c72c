#include "host/Engine/Tickable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Records its ticks in a shared journal and runs an optional action inside its Tick.
class FRecordingTickable : public FTickableGameObject
{
public:
    FRecordingTickable(std::string InName, std::vector<std::string>& InJournal)
        : Name(std::move(InName)), Journal(InJournal)
    {
    }

    void Tick(float DeltaTime) override
    {
        Journal.push_back(Name);
        LastDelta = DeltaTime;
        if (Action)
        {
            Action();
        }
    }
    bool IsTickable() const override { return bTickable; }

    std::string Name;
    std::vector<std::string>& Journal;
    std::function<void()> Action;
    bool bTickable = true;
    float LastDelta = 0.0f;
};

TEST(Tickable, ConstructionRegistersAndDestructionUnregisters)
{
    std::vector<std::string> Journal;
    const int32 Before = FTickableGameObject::GetNumRegistered();
    {
        FRecordingTickable First("first", Journal);
        FRecordingTickable Second("second", Journal);
        EXPECT_EQ(FTickableGameObject::GetNumRegistered(), Before + 2);
        FTickableGameObject::TickObjects(0.25f);
        EXPECT_EQ(First.LastDelta, 0.25f);
    }
    EXPECT_EQ(FTickableGameObject::GetNumRegistered(), Before);
    FTickableGameObject::TickObjects(0.25f);
    EXPECT_EQ(Journal, (std::vector<std::string>{"first", "second"}));
}

TEST(Tickable, OnlyTickableObjectsTick)
{
    std::vector<std::string> Journal;
    FRecordingTickable Active("active", Journal);
    FRecordingTickable Paused("paused", Journal);
    Paused.bTickable = false;
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_EQ(Journal, (std::vector<std::string>{"active"}));
}

TEST(Tickable, AnObjectDestroyedDuringTheStepIsNotTicked)
{
    std::vector<std::string> Journal;
    FRecordingTickable Killer("killer", Journal);
    auto Victim = std::make_unique<FRecordingTickable>("victim", Journal);
    Killer.Action = [&Victim] { Victim.reset(); };
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_EQ(Journal, (std::vector<std::string>{"killer"}));
}

TEST(Tickable, AnObjectMayDestroyItselfInItsTick)
{
    std::vector<std::string> Journal;
    auto Self = std::make_unique<FRecordingTickable>("self", Journal);
    FRecordingTickable After("after", Journal);
    Self->Action = [&Self] { Self.reset(); };
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_EQ(Journal, (std::vector<std::string>{"self", "after"}));
}

TEST(Tickable, ObjectsAddedDuringTheStepWaitForTheNext)
{
    std::vector<std::string> Journal;
    FRecordingTickable Spawner("spawner", Journal);
    std::vector<std::unique_ptr<FRecordingTickable>> Spawned;
    Spawner.Action = [&] { Spawned.push_back(std::make_unique<FRecordingTickable>("spawned", Journal)); };
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_EQ(Journal, (std::vector<std::string>{"spawner"}));
    Spawner.Action = nullptr;
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_EQ(Journal, (std::vector<std::string>{"spawner", "spawner", "spawned"}));
}

TEST(Tickable, AReplacementAtTheSameAddressIsNotTickedInTheStep)
{
    std::vector<std::string> Journal;
    FRecordingTickable Replacer("replacer", Journal);
    alignas(FRecordingTickable) unsigned char Storage[sizeof(FRecordingTickable)];
    auto* Original = new (Storage) FRecordingTickable("original", Journal);
    Replacer.Action = [&]
    {
        Original->~FRecordingTickable();
        Original = new (Storage) FRecordingTickable("replacement", Journal);
    };
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_EQ(Journal, (std::vector<std::string>{"replacer"}));
    Original->~FRecordingTickable();
}

// Other threads may create and destroy tickables while the list is read; an object must not be
// destroyed on one thread while another thread is ticking it, which this test does not do.
TEST(Tickable, RegistrationIsSafeFromOtherThreads)
{
    std::vector<std::string> Journal;
    const int32 Before = FTickableGameObject::GetNumRegistered();
    std::vector<std::unique_ptr<FRecordingTickable>> Kept(4);
    std::vector<std::thread> Threads;
    std::vector<std::vector<std::string>> ThreadJournals(4);
    for (SIZE_T ThreadIndex = 0; ThreadIndex < 4; ++ThreadIndex)
    {
        Threads.emplace_back(
            [&, ThreadIndex]
            {
                for (int32 Round = 0; Round < 2000; ++Round)
                {
                    const FRecordingTickable Passing("passing", ThreadJournals[ThreadIndex]);
                }
                Kept[ThreadIndex] = std::make_unique<FRecordingTickable>("kept", Journal);
            });
    }
    int32 MostSeen = 0;
    for (int32 Read = 0; Read < 2000; ++Read)
    {
        MostSeen = std::max(MostSeen, FTickableGameObject::GetNumRegistered() - Before);
    }
    for (std::thread& Thread : Threads)
    {
        Thread.join();
    }
    EXPECT_LE(MostSeen, 8);
    EXPECT_EQ(FTickableGameObject::GetNumRegistered(), Before + 4);
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_EQ(Journal, (std::vector<std::string>(4, "kept")));
}

// What a tickable's life looked like, kept outside the object so that it can be read once it is gone.
struct FLifeLog
{
    std::atomic<bool> bMembersGone{false};
    std::atomic<int32> TicksWithMembersGone{0};

    void CountIfMembersGone()
    {
        if (bMembersGone)
        {
            ++TicksWithMembersGone;
        }
    }
};

// Stops its ticks first thing in its destructor, as a class whose objects another thread may destroy
// must; only then does it let its members go.
class FGuardedTickable : public FTickableGameObject
{
public:
    explicit FGuardedTickable(FLifeLog& InLog) : Log(InLog) {}
    ~FGuardedTickable() override
    {
        UnregisterTickable();
        Log.bMembersGone = true;
        Log.bMembersGone.notify_all();
    }

    // The action may destroy the object, so nothing of it is touched after the action.
    void Tick(float) override
    {
        Log.CountIfMembersGone();
        ++Ticks;
        if (Action)
        {
            Action();
        }
    }

    void StopTicking() { UnregisterTickable(); }

    FLifeLog& Log;
    std::function<void()> Action;
    int32 Ticks = 0;
};

// Another thread destroys B while A ticks, and A's Tick goes on only once B's destructor has run: the
// step must pass over B rather than call into what is left of it.
TEST(Tickable, AnObjectDestroyedOnAnotherThreadDuringTheStepIsNotTickedAgain)
{
    for (int32 Round = 0; Round < 200; ++Round)
    {
        FLifeLog FirstLog;
        FLifeLog SecondLog;
        FGuardedTickable First(FirstLog);
        auto Second = std::make_unique<FGuardedTickable>(SecondLog);
        std::thread Deleter;
        First.Action = [&]
        {
            Deleter = std::thread([&Second] { Second.reset(); });
            SecondLog.bMembersGone.wait(false);
        };
        FTickableGameObject::TickObjects(0.0f);
        Deleter.join();
        EXPECT_EQ(First.Ticks, 1);
        EXPECT_EQ(SecondLog.TicksWithMembersGone, 0) << "round " << Round;
    }
}

// Another thread destroys an object while its Tick runs: the destructor waits for that Tick to end,
// so the Tick never sees the object's members go, however long it goes on.
TEST(Tickable, ADestructorOnAnotherThreadWaitsForTheTickInProgress)
{
    for (int32 Round = 0; Round < 50; ++Round)
    {
        FLifeLog Log;
        auto Victim = std::make_unique<FGuardedTickable>(Log);
        std::atomic<bool> bDeleting{false};
        std::atomic<bool> bActionEnded{false};
        bool bActionEndedBeforeDestructorReturned = false;
        std::thread Deleter;
        Victim->Action = [&]
        {
            Deleter = std::thread(
                [&]
                {
                    bDeleting = true;
                    bDeleting.notify_all();
                    Victim.reset();
                    bActionEndedBeforeDestructorReturned = bActionEnded;
                });
            bDeleting.wait(false);
            // Nothing can tell this Tick that the destructor is blocked, so it lingers a while: long
            // enough for a destructor that does not wait to let the members go meanwhile.
            for (int32 Yield = 0; Yield < 2000 && !Log.bMembersGone; ++Yield)
            {
                std::this_thread::yield();
            }
            Log.CountIfMembersGone();
            bActionEnded = true;
        };
        FTickableGameObject::TickObjects(0.0f);
        Deleter.join();
        EXPECT_EQ(Log.TicksWithMembersGone, 0) << "round " << Round;
        EXPECT_TRUE(bActionEndedBeforeDestructorReturned) << "round " << Round;
    }
}

// An object that stops its own ticks inside its Tick while another thread destroys it: whichever comes
// first, the destructor still waits for the Tick to end.
TEST(Tickable, AnObjectThatStopsItsTicksInItsTickIsStillWaitedFor)
{
    for (int32 Round = 0; Round < 50; ++Round)
    {
        FLifeLog Log;
        auto Victim = std::make_unique<FGuardedTickable>(Log);
        std::atomic<bool> bDeleting{false};
        std::thread Deleter;
        Victim->Action = [&]
        {
            FGuardedTickable* const Self = Victim.get();
            Deleter = std::thread(
                [&]
                {
                    bDeleting = true;
                    bDeleting.notify_all();
                    Victim.reset();
                });
            bDeleting.wait(false);
            // Half of the rounds stop the ticks before the destructor is likely to have begun.
            const int32 YieldsBefore = Round % 2 == 0 ? 0 : 2000;
            for (int32 Yield = 0; Yield < YieldsBefore; ++Yield)
            {
                std::this_thread::yield();
            }
            Self->StopTicking();
            for (int32 Yield = 0; Yield < 2000 && !Log.bMembersGone; ++Yield)
            {
                std::this_thread::yield();
            }
            Log.CountIfMembersGone();
        };
        FTickableGameObject::TickObjects(0.0f);
        Deleter.join();
        EXPECT_EQ(Log.TicksWithMembersGone, 0) << "round " << Round;
    }
}

// A Tick may wait for another thread to destroy a different object from start to end: the step holds
// nothing that the destructor needs. Both kinds are destroyed: one that stops its ticks first, and one
// that leaves it to the base destructor.
TEST(Tickable, ATickMayWaitForAnotherThreadToDestroyAnotherObject)
{
    for (int32 Round = 0; Round < 50; ++Round)
    {
        std::vector<std::string> Journal;
        FLifeLog WaiterLog;
        FLifeLog GuardedLog;
        FGuardedTickable Waiter(WaiterLog);
        auto Guarded = std::make_unique<FGuardedTickable>(GuardedLog);
        auto Plain = std::make_unique<FRecordingTickable>("plain", Journal);
        Waiter.Action = [&]
        {
            std::thread(
                [&]
                {
                    Guarded.reset();
                    Plain.reset();
                })
                .join();
        };
        FTickableGameObject::TickObjects(0.0f);
        EXPECT_FALSE(Guarded);
        EXPECT_FALSE(Plain);
        EXPECT_EQ(GuardedLog.TicksWithMembersGone, 0);
        EXPECT_TRUE(Journal.empty());
    }
}

// On the ticking thread the early unregistration must not wait for the Tick that calls it: an object
// may destroy itself, or another one, and register a new one, all from inside its Tick.
TEST(Tickable, AGuardedObjectMayDestroyItselfAndOthersInItsTick)
{
    FLifeLog SelfLog;
    FLifeLog OtherLog;
    FLifeLog SpawnedLog;
    auto Self = std::make_unique<FGuardedTickable>(SelfLog);
    auto Other = std::make_unique<FGuardedTickable>(OtherLog);
    std::unique_ptr<FGuardedTickable> Spawned;
    Self->Action = [&]
    {
        Spawned = std::make_unique<FGuardedTickable>(SpawnedLog);
        Other.reset();
        Self.reset();
    };
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_FALSE(Self);
    EXPECT_FALSE(Other);
    EXPECT_EQ(SelfLog.TicksWithMembersGone, 0);
    EXPECT_EQ(OtherLog.TicksWithMembersGone, 0);
    ASSERT_TRUE(Spawned);
    EXPECT_EQ(Spawned->Ticks, 0);
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_EQ(Spawned->Ticks, 1);
}

} // namespace
