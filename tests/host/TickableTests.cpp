#include "host/Engine/Tickable.h"

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace
