#pragma once

#include "platform/foundation/Selector.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pf {

class Control;
class View;

// The outlets and actions an owner (a view controller) offers its interface file, by name. An
// outlet is a member the file sets to one of its views; an action is an operation of the owner
// that a control of the file calls. There is no run-time reflection: the owner registers each
// one in its connectInterface.
//
//   void HomeScreen::connectInterface(pf::InterfaceConnections& c)
//   {
//       c.addOutlet("homeLevel", homeLevel_);                  // std::shared_ptr<pf::Label> homeLevel_;
//       c.addAction("play:", this, &HomeScreen::play);        // void play(pf::Control& sender);
//       c.addAction("initADWall", this, &HomeScreen::initADWall); // void initADWall();
//   }
class InterfaceConnections {
public:
    // An outlet: whether a view is of its class, and how to set it.
    struct Outlet {
        std::function<bool(const std::shared_ptr<View>&)> accepts;
        std::function<void(const std::shared_ptr<View>&)> set;
    };

    void addOutlet(const std::string& name, Outlet outlet) { outlets_[name] = std::move(outlet); }
    template <class V>
    void addOutlet(const std::string& name, std::shared_ptr<V>& member)
    {
        addOutlet(name, Outlet { [](const std::shared_ptr<View>& view) { return dynamic_cast<V*>(view.get()) != nullptr; },
                                 [&member](const std::shared_ptr<View>& view) { member = std::dynamic_pointer_cast<V>(view); } });
    }

    // Actions are bound weakly to the owner, which must be owned by a shared_ptr already.
    void addAction(const std::string& name, Selector<Control&> action) { actions_[name] = std::move(action); }
    template <class T, class Owner>
    void addAction(const std::string& name, Owner* owner, void (T::*method)(Control&))
    {
        addAction(name, Selector<Control&>(std::weak_ptr<T>(std::static_pointer_cast<T>(owner->shared_from_this())), method));
    }
    template <class T, class Owner>
    void addAction(const std::string& name, Owner* owner, void (T::*method)())
    {
        std::weak_ptr<T> target = std::static_pointer_cast<T>(owner->shared_from_this());
        addAction(name, Selector<Control&>(target, [method](T& t, Control&) { (t.*method)(); }));
    }

    const Outlet* outlet(const std::string& name) const
    {
        auto it = outlets_.find(name);
        return it == outlets_.end() ? nullptr : &it->second;
    }
    const Selector<Control&>* action(const std::string& name) const
    {
        auto it = actions_.find(name);
        return it == actions_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, Outlet> outlets_;
    std::map<std::string, Selector<Control&>> actions_;
};

} // namespace pf
