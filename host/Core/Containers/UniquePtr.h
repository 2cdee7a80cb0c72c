#pragma once

#include <memory>
#include <utility>

// Sole ownership; destroying the holder destroys the object (an archive closes its file). The standard
// pointer with the host's spelling of its accessors besides the standard ones.
template <typename ObjectType, typename DeleterType = std::default_delete<ObjectType>>
class TUniquePtr : public std::unique_ptr<ObjectType, DeleterType>
{
    using FStandard = std::unique_ptr<ObjectType, DeleterType>;

public:
    using FStandard::FStandard;
    using typename FStandard::pointer;
    using FStandard::operator=;

    TUniquePtr() = default;
    TUniquePtr(FStandard&& Other) noexcept : FStandard(std::move(Other)) {}

    pointer Get() const { return this->get(); }
    // The field is none before the previous object is destroyed, then holds NewObject.
    void Reset(pointer NewObject = pointer()) { this->reset(NewObject); }
    bool IsValid() const { return this->get() != nullptr; }
};

template <typename ObjectType, typename... ArgTypes>
TUniquePtr<ObjectType> MakeUnique(ArgTypes&&... Args)
{
    return std::make_unique<ObjectType>(std::forward<ArgTypes>(Args)...);
}
