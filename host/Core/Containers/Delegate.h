#pragma once

#include <functional>
#include <utility>

template <typename Signature>
class TDelegate;

// A single-cast callback over std::function. An unbound delegate is never invoked.
template <typename ReturnType, typename... ParamTypes>
class TDelegate<ReturnType(ParamTypes...)>
{
public:
    TDelegate() = default;

    template <typename FunctorType>
    static TDelegate CreateLambda(FunctorType&& Functor)
    {
        TDelegate Result;
        Result.Function = std::forward<FunctorType>(Functor);
        return Result;
    }
    template <typename FunctorType>
    void BindLambda(FunctorType&& Functor)
    {
        Function = std::forward<FunctorType>(Functor);
    }
    void Unbind() { Function = nullptr; }
    bool IsBound() const { return static_cast<bool>(Function); }

    // The delegate must be bound.
    ReturnType Execute(ParamTypes... Params) const { return Function(std::forward<ParamTypes>(Params)...); }

    // Invokes the callback when bound; answers whether it was.
    bool ExecuteIfBound(ParamTypes... Params) const
    {
        static_assert(std::is_void_v<ReturnType>, "ExecuteIfBound is for callbacks that return nothing");
        if (!Function)
        {
            return false;
        }
        Function(std::forward<ParamTypes>(Params)...);
        return true;
    }

private:
    std::function<ReturnType(ParamTypes...)> Function;
};
