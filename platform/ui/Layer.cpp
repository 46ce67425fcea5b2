/*
 * Keeps a layer's model values and its keyed animations in step with the shared Animator. Adding
 * stamps an animation with the animator's time and a sequence number and registers the layer for
 * ticks. presentation() copies the model and applies each animation in the order it was added.
 */
#include "platform/ui/Layer.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Transaction.h"

#include <algorithm>

namespace pf {

Layer::~Layer()
{
    for (const Entry& e : entries_)
        if (e.animation->state() != Animation::State::Stopped)
            Animator::shared().reportRemoved(e.animation);
}

bool Layer::setValueForKeyPath(const std::string& keyPath, const AnimationValue& value)
{
    if (!model_.setValueForKeyPath(keyPath, value))
        return false;
    // Only a successful write asks for a frame, so a rejected path or kind leaves the model and
    // screen alone.
    ScreenUpdates::setNeedsFrame();
    return true;
}

LayerState Layer::presentation() const
{
    LayerState s = model_;
    if (entries_.empty())
        return s;
    double now = Animator::shared().currentTime();
    for (const Entry& e : entries_)
        e.animation->applyTo(s, now);
    return s;
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key)
{
    addAnimation(animation, key, false);
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key, bool blocksInteraction)
{
    if (!animation)
        return;
    if (!key.empty())
        removeAnimationForKey(key);
    Transaction::willAddAnimation(*animation);
    Animator& animator = Animator::shared();
    animation->markAdded(animator.currentTime(), animator.nextSequence());
    entries_.push_back({ key, animation, blocksInteraction });
    ScreenUpdates::setNeedsFrame();
    // shared_from_this needs the layer to be owned by a std::shared_ptr.
    animator.track(shared_from_this());
    Transaction::didAddAnimation(animation);
}

void Layer::removeEntry(size_t index)
{
    // The copy keeps the animation alive after erase for the state check and the report.
    std::shared_ptr<Animation> animation = entries_[index].animation;
    entries_.erase(entries_.begin() + std::ptrdiff_t(index));
    ScreenUpdates::setNeedsFrame();
    if (animation->state() != Animation::State::Stopped)
        Animator::shared().reportRemoved(animation);
}

void Layer::removeAnimationForKey(const std::string& key)
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        // An empty key matches nothing, so keyless animations leave only through
        // removeAllAnimations or discard.
        if (!key.empty() && entries_[i].key == key) {
            removeEntry(i);
            return;
        }
    }
}

void Layer::removeAllAnimations()
{
    while (!entries_.empty())
        removeEntry(0);
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const
{
    for (const Entry& e : entries_)
        if (!key.empty() && e.key == key)
            return e.animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (const Entry& e : entries_)
        if (!e.key.empty())
            keys.push_back(e.key);
    return keys;
}

bool Layer::blocksInteraction() const
{
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) {
        return e.blocksInteraction && e.animation->state() != Animation::State::Stopped;
    });
}

void Layer::discard(const Animation* animation)
{
    // Matches by identity and reports nothing to the animator. A frame is requested only when an
    // entry was dropped.
    if (std::erase_if(entries_, [animation](const Entry& e) { return e.animation.get() == animation; }) > 0)
        ScreenUpdates::setNeedsFrame();
}

} // namespace pf
