#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace pf {

// A value that tells its observers when it changes, with the old and the new value. Setting an
// equal value (for types that compare) tells no one. Observers may remove themselves or others
// while being told; one removed before its turn is not called. For use on one thread (the owner's).
template <class T>
class ObservableProperty {
public:
    using Observer = std::function<void(const T& oldValue, const T& newValue)>;
    using ObserverId = std::uint64_t;

    ObservableProperty() = default;
    explicit ObservableProperty(T value) : value_(std::move(value)) { }

    const T& get() const { return value_; }

    void set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (value == value_)
                return;
        }
        T old = std::exchange(value_, std::move(value));
        std::vector<ObserverId> ids;
        for (auto& [id, observer] : observers_)
            ids.push_back(id);
        for (auto id : ids) {
            auto it = observers_.find(id);
            if (it == observers_.end())
                continue;
            auto observer = it->second; // it may remove itself while running
            observer(old, value_);
        }
    }

    ObserverId addObserver(Observer observer)
    {
        observers_.emplace(nextId_, std::move(observer));
        return nextId_++;
    }
    void removeObserver(ObserverId id) { observers_.erase(id); }

private:
    T value_ {};
    ObserverId nextId_ = 1;
    std::map<ObserverId, Observer> observers_;
};

} // namespace pf
