#pragma once

#include <memory>
#include <utility>

// Sole ownership; destroying the holder destroys the object (an archive closes its file).
template <typename ObjectType, typename DeleterType = std::default_delete<ObjectType>>
using TUniquePtr = std::unique_ptr<ObjectType, DeleterType>;

template <typename ObjectType, typename... ArgTypes>
TUniquePtr<ObjectType> MakeUnique(ArgTypes&&... Args)
{
    return std::make_unique<ObjectType>(std::forward<ArgTypes>(Args)...);
}
