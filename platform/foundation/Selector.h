#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace pf {

// An operation of a receiver that someone may call later: a callable bound weakly to its receiver.
// This is how optional delegate operations and settable callbacks ("which operation receives the
// report") are expressed. A default-made selector is empty. The selector "answers" when it is set
// and its receiver is still alive; calling it when the receiver is gone does nothing.
//
//   pf::Selector<HttpRequest&> didFinish(delegate, &MyDelegate::requestDone);   // member function
//   pf::Selector<int> onValue(owner, [](Owner& o, int v) { o.take(v); });        // any callable
template <class... Args>
class Selector {
public:
    Selector() = default;

    template <class T>
    Selector(const std::weak_ptr<T>& receiver, void (T::*method)(Args...))
        : Selector(receiver, [method](T& target, Args... args) { (target.*method)(std::forward<Args>(args)...); })
    {
    }

    template <class T>
    Selector(const std::shared_ptr<T>& receiver, void (T::*method)(Args...)) : Selector(std::weak_ptr<T>(receiver), method)
    {
    }

    template <class T, class F, class = std::enable_if_t<std::is_invocable_v<F&, T&, Args...>>>
    Selector(const std::weak_ptr<T>& receiver, F callable)
        : receiver_(receiver)
        , identity_(receiver.lock().get())
        , invoke_([callable = std::move(callable)](void* target, Args... args) mutable {
            callable(*static_cast<T*>(target), std::forward<Args>(args)...);
        })
    {
    }

    template <class T, class F, class = std::enable_if_t<std::is_invocable_v<F&, T&, Args...>>>
    Selector(const std::shared_ptr<T>& receiver, F callable) : Selector(std::weak_ptr<T>(receiver), std::move(callable))
    {
    }

    bool isSet() const { return static_cast<bool>(invoke_); }
    bool answers() const { return isSet() && !receiver_.expired(); }
    explicit operator bool() const { return answers(); }

    // The receiver's identity (its address when the selector was made); null when empty.
    const void* receiver() const { return identity_; }

    // Calls the receiver when it is alive, keeping it alive during the call. Returns whether it was called.
    bool operator()(Args... args) const
    {
        if (!invoke_)
            return false;
        auto target = receiver_.lock();
        if (!target)
            return false;
        invoke_(target.get(), std::forward<Args>(args)...);
        return true;
    }

    void reset() { *this = Selector(); }

private:
    std::weak_ptr<void> receiver_;
    const void* identity_ = nullptr;
    std::function<void(void*, Args...)> invoke_;
};

} // namespace pf
