/*
 * Builds a view hierarchy from a property-list interface file. A per-load Reader walks the
 * dictionary depth first and creates each view by class name, from built-ins first and then
 * registered factories. It applies each key through type-specific handlers that dynamic-cast the
 * view, and throws a Fault on any unknown or ill-typed value. Outlet assignments and control
 * targets are queued in pending_ and run only after the whole tree has been read. A failing file
 * therefore leaves the owner's outlets and actions untouched. Errors carry the file name and the
 * path to the view where reading stopped.
 */
#include "platform/ui/InterfaceFile.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pf {

namespace {

// This is a function-local static, so the registry exists before any registration call that
// happens during static initialisation.
std::map<std::string, InterfaceFile::ViewFactory>& customClasses()
{
    static std::map<std::string, InterfaceFile::ViewFactory> classes;
    return classes;
}

// A fault found while reading: its code and message (the place is added by the reader).
struct Fault {
    long code;
    std::string message;
};

// Returns none for a non-string value as well as for an unknown name. Callers decide whether that
// is an error.
template <class T>
std::optional<T> lookupName(const std::map<std::string, T>& names, const Value& value)
{
    if (!value.isString())
        return std::nullopt;
    auto it = names.find(value.string());
    return it == names.end() ? std::nullopt : std::optional<T>(it->second);
}

const std::map<std::string, unsigned> kControlEvents = {
    { "touchDown", ControlEventTouchDown },
    { "touchDownRepeat", ControlEventTouchDownRepeat },
    { "touchDragInside", ControlEventTouchDragInside },
    { "touchDragOutside", ControlEventTouchDragOutside },
    { "touchDragEnter", ControlEventTouchDragEnter },
    { "touchDragExit", ControlEventTouchDragExit },
    { "touchUpInside", ControlEventTouchUpInside },
    { "touchUpOutside", ControlEventTouchUpOutside },
    { "touchCancel", ControlEventTouchCancel },
    { "valueChanged", ControlEventValueChanged },
};
const std::map<std::string, unsigned> kControlStates = {
    { "normal", ControlStateNormal },
    { "highlighted", ControlStateHighlighted },
    { "disabled", ControlStateDisabled },
    { "selected", ControlStateSelected },
};
const std::map<std::string, unsigned> kAutoresizing = {
    { "flexibleLeftMargin", AutoresizingFlexibleLeftMargin }, { "flexibleWidth", AutoresizingFlexibleWidth },
    { "flexibleRightMargin", AutoresizingFlexibleRightMargin }, { "flexibleTopMargin", AutoresizingFlexibleTopMargin },
    { "flexibleHeight", AutoresizingFlexibleHeight }, { "flexibleBottomMargin", AutoresizingFlexibleBottomMargin },
};
const std::map<std::string, TextAlignment> kAlignments = {
    { "left", TextAlignment::Left }, { "center", TextAlignment::Center }, { "right", TextAlignment::Right }
};
const std::map<std::string, LineBreakMode> kLineBreakModes = {
    { "wordWrap", LineBreakMode::WordWrap }, { "characterWrap", LineBreakMode::CharacterWrap },
    { "clip", LineBreakMode::Clip }, { "truncateHead", LineBreakMode::TruncateHead },
    { "truncateTail", LineBreakMode::TruncateTail }, { "truncateMiddle", LineBreakMode::TruncateMiddle },
};
const std::map<std::string, ButtonType> kButtonTypes = { { "custom", ButtonType::Custom },
                                                         { "roundedRect", ButtonType::RoundedRect } };
const std::map<std::string, ActivityIndicatorViewStyle> kIndicatorStyles = {
    { "whiteLarge", ActivityIndicatorViewStyle::WhiteLarge },
    { "white", ActivityIndicatorViewStyle::White },
    { "gray", ActivityIndicatorViewStyle::Gray },
};

// Reads one file. Each value reader throws a Fault; read() turns it into the error.
class Reader {
public:
    // connections_ is kept by reference, so the connections must outlive this Reader, which the
    // single call in loadFromData ensures.
    Reader(std::string fileName, std::string imageFolder, const InterfaceConnections& connections)
        : fileName_(std::move(fileName))
        , imageFolder_(std::move(imageFolder))
        , connections_(connections)
    {
    }

    // Returns null and sets *error on the first Fault. Because pending_ runs only at the end, a
    // file that fails sets no outlet and adds no target.
    std::shared_ptr<View> read(const Data& bytes, Error* error)
    {
        try {
            // place_ always names where reading is, so that a Fault can be reported with its
            // location.
            place_ = "root";
            Error plistError;
            Value root = PropertyList::propertyListWithData(bytes, &plistError);
            if (!root.isDictionary()) {
                // The parser's own explanation is appended only when it reported an error domain.
                std::string reason = plistError.domain.empty() ? "" : " (" + plistError.localizedDescription() + ")";
                throw Fault { InterfaceFile::kMalformed, "not a property list dictionary" + reason };
            }
            expectKeys(root, { "view" });
            place_ = "view";
            auto view = readView(root["view"], "view");
            for (auto& connect : pending_) // only now that everything has loaded
                connect();
            return view;
        } catch (const Fault& fault) {
            if (error)
                *error = Error::make(InterfaceFile::kErrorDomain, fault.code, fileName_ + ": " + place_ + ": " + fault.message);
            return nullptr;
        }
    }

private:
    // [[noreturn]] lets the value readers call this in place of a return on their failure paths.
    [[noreturn]] static void malformed(const std::string& message) { throw Fault { InterfaceFile::kMalformed, message }; }

    // Rejects any key that is not in `known`. Missing keys are not checked here; absent values
    // read as null and callers test for that.
    void expectKeys(const Value& node, std::initializer_list<const char*> known)
    {
        for (const auto& [key, value] : node.dictionary()) {
            (void)value;
            bool found = false;
            for (const char* k : known)
                found = found || key == k;
            if (!found)
                malformed("unknown key \"" + key + "\"");
        }
    }

    static double number(const Value& v, const char* what)
    {
        if (!v.isNumber())
            malformed(std::string(what) + " must be a number");
        return v.doubleValue();
    }
    static bool boolean(const Value& v, const char* what)
    {
        if (!v.isBool())
            malformed(std::string(what) + " must be true or false");
        return v.boolValue();
    }
    static const std::string& text(const Value& v, const char* what)
    {
        if (!v.isString())
            malformed(std::string(what) + " must be a string");
        return v.string();
    }
    static std::vector<double> numbers(const Value& v, size_t count, const char* what)
    {
        // The count must match exactly, and each element is then checked as a number.
        if (!v.isArray() || v.count() != count)
            malformed(std::string(what) + " must be an array of " + std::to_string(count) + " numbers");
        std::vector<double> result;
        for (const Value& item : v.array())
            result.push_back(number(item, what));
        return result;
    }
    template <class T>
    static T named(const std::map<std::string, T>& names, const Value& v, const char* what)
    {
        auto found = lookupName(names, v);
        if (!found)
            malformed(std::string(what) + " \"" + v.stringValue() + "\" is not one of the known names");
        return *found;
    }

    // Accepts an array of 3 or 4 components (alpha defaults to 1), "#RRGGBB", "#RRGGBBAA", or a
    // colour name.
    static Color color(const Value& v, const char* what)
    {
        if (v.isArray() && (v.count() == 3 || v.count() == 4)) {
            auto c = numbers(v, v.count(), what);
            return Color::rgba(c[0], c[1], c[2], c.size() == 4 ? c[3] : 1.0);
        }
        const std::string& name = text(v, what);
        if (!name.empty() && name[0] == '#' && (name.size() == 7 || name.size() == 9)) {
            size_t used = 0;
            unsigned long rgba = 0;
            try {
                // `used` records how many characters stoul consumed, and a parse that throws
                // counts as consuming none.
                rgba = std::stoul(name.substr(1), &used, 16);
            } catch (const std::exception&) {
                used = 0;
            }
            // Only a fully hexadecimal string is taken as a hex colour. "#12G456" stops after "12"
            // and falls through to the colour names.
            if (used == name.size() - 1) {
                // Six digits get an opaque alpha byte. For example, "#FF8000" becomes 0xFF8000FF,
                // which is red 1, green 128/255 ≈ 0.502, blue 0, alpha 1.
                if (name.size() == 7)
                    rgba = (rgba << 8) | 0xFF;
                auto part = [rgba](int shift) { return double((rgba >> shift) & 0xFF) / 255; };
                return Color::rgba(part(24), part(16), part(8), part(0));
            }
        }
        bool found = false;
        Color c = Color::named(name, &found);
        if (!found)
            malformed(std::string(what) + " \"" + name + "\" is not a colour");
        return c;
    }

    // The names "system" and "boldSystem" select the system fonts. Any other name is passed to
    // Font as it stands.
    Font font(const Value& v)
    {
        if (!v.isDictionary())
            malformed("font must be a dictionary with name and size");
        expectKeys(v, { "name", "size" });
        const std::string& name = text(v["name"], "font name");
        double size = number(v["size"], "font size");
        if (name == "system")
            return Font::systemFontOfSize(size);
        if (name == "boldSystem")
            return Font::boldSystemFontOfSize(size);
        return Font(name, size);
    }

    std::shared_ptr<Image> image(const Value& v)
    {
        const std::string& name = text(v, "image");
        // Images are looked up in the image folder at the main screen's scale.
        auto found = Image::imageNamed(name, imageFolder_, Screen::mainScreen().scale());
        if (!found)
            throw Fault { InterfaceFile::kMissingImage, "no image named \"" + name + "\"" };
        return found;
    }

    // Built-in names are checked before registered factories, so registering one of these names
    // has no effect here.
    std::shared_ptr<View> make(const std::string& className, const Value& node)
    {
        if (className == "View")
            return std::make_shared<View>();
        if (className == "Label")
            return std::make_shared<Label>();
        if (className == "ImageView")
            return std::make_shared<ImageView>();
        if (className == "Button") {
            // The button type and indicator style are read here because they are fixed at
            // creation. applyCommon later accepts these keys without acting on them.
            const Value& type = node["buttonType"];
            return Button::buttonWithType(type.isNull() ? ButtonType::Custom : named(kButtonTypes, type, "buttonType"));
        }
        if (className == "ActivityIndicatorView") {
            const Value& style = node["style"];
            return std::make_shared<ActivityIndicatorView>(
                style.isNull() ? ActivityIndicatorViewStyle::White : named(kIndicatorStyles, style, "style"));
        }
        auto custom = customClasses().find(className);
        if (custom != customClasses().end())
            return custom->second();
        throw Fault { InterfaceFile::kUnknownClass, "unknown class \"" + className + "\"" };
    }

    // Reads one view and, recursively, its subviews. place is a path such as "view.subviews[2]".
    std::shared_ptr<View> readView(const Value& node, const std::string& place)
    {
        place_ = place;
        if (!node.isDictionary())
            malformed("a view must be a dictionary");
        const std::string& className = text(node["class"], "class");
        auto view = make(className, node);
        // place_ is refined once the class is known, so later errors name the class and, when
        // present, the tag.
        if (node["tag"].isInteger())
            place_ = place + " (" + className + " tag " + std::to_string(node["tag"].int64Value()) + ")";
        else
            place_ = place + " (" + className + ")";
        // Each key must be claimed by one of the handlers. Each handler returns false when the
        // view is not its class or the key is not one of its own.
        for (const auto& [key, value] : node.dictionary()) {
            if (!applyCommon(*view, key, value) && !applyLabel(view, key, value) && !applyImageView(view, key, value)
                && !applyControl(view, key, value) && !applyButton(view, key, value) && !applyIndicator(view, key, value)
                && key != "subviews")
                malformed("unknown key \"" + key + "\" for a " + className);
        }
        // The children overwrite place_, so this view's place is saved and put back once they have
        // been read.
        std::string here = place_;
        const Value& subviews = node["subviews"];
        if (!subviews.isNull()) {
            if (!subviews.isArray())
                malformed("subviews must be an array");
            for (size_t i = 0; i < subviews.count(); ++i) {
                auto child = readView(subviews[i], place + ".subviews[" + std::to_string(i) + "]");
                view->addSubview(child);
            }
        }
        place_ = here;
        return view;
    }

    bool applyCommon(View& view, const std::string& key, const Value& v)
    {
        // These keys were already consumed by make(). They are accepted here only so the key loop
        // does not reject them.
        if (key == "class" || key == "buttonType" || key == "style") {
        } else if (key == "frame") {
            auto f = numbers(v, 4, "frame");
            view.setFrame(Rect(f[0], f[1], f[2], f[3]));
        } else if (key == "tag") {
            if (!v.isInteger())
                malformed("tag must be an integer");
            view.setTag(v.intValue());
        } else if (key == "outlet") {
            // The outlet is checked now but assigned later, through pending_.
            connectOutlet(view, text(v, "outlet"));
        } else if (key == "hidden") {
            view.setHidden(boolean(v, "hidden"));
        } else if (key == "alpha") {
            view.setAlpha(number(v, "alpha"));
        } else if (key == "opaque") {
            view.setOpaque(boolean(v, "opaque"));
        } else if (key == "userInteractionEnabled") {
            view.setUserInteractionEnabled(boolean(v, "userInteractionEnabled"));
        } else if (key == "clipsToBounds") {
            view.setClipsToBounds(boolean(v, "clipsToBounds"));
        } else if (key == "backgroundColor") {
            view.setBackgroundColor(color(v, "backgroundColor"));
        } else if (key == "autoresizingMask") {
            if (!v.isArray())
                malformed("autoresizingMask must be an array of names");
            unsigned mask = 0;
            // The named flags are ORed together, and an empty array gives a mask of 0.
            for (const Value& name : v.array())
                mask |= named(kAutoresizing, name, "autoresizingMask");
            view.setAutoresizingMask(mask);
        } else {
            return false;
        }
        return true;
    }

    bool applyLabel(const std::shared_ptr<View>& view, const std::string& key, const Value& v)
    {
        auto label = std::dynamic_pointer_cast<Label>(view);
        if (!label)
            return false;
        if (key == "text")
            label->setText(text(v, "text"));
        else if (key == "font")
            label->setFont(font(v));
        else if (key == "textColor")
            label->setTextColor(color(v, "textColor"));
        else if (key == "textAlignment")
            label->setTextAlignment(named(kAlignments, v, "textAlignment"));
        else if (key == "numberOfLines")
            label->setNumberOfLines(int(number(v, "numberOfLines")));
        else if (key == "lineBreakMode")
            label->setLineBreakMode(named(kLineBreakModes, v, "lineBreakMode"));
        else if (key == "adjustsFontSizeToFitWidth")
            label->setAdjustsFontSizeToFitWidth(boolean(v, "adjustsFontSizeToFitWidth"));
        else if (key == "minimumFontSize")
            label->setMinimumFontSize(number(v, "minimumFontSize"));
        else if (key == "minimumScaleFactor")
            label->setMinimumScaleFactor(number(v, "minimumScaleFactor"));
        else if (key == "shadowColor")
            label->setShadowColor(color(v, "shadowColor"));
        else if (key == "shadowOffset") {
            auto o = numbers(v, 2, "shadowOffset");
            label->setShadowOffset({ o[0], o[1] });
        } else
            return false;
        return true;
    }

    bool applyImageView(const std::shared_ptr<View>& view, const std::string& key, const Value& v)
    {
        auto imageView = std::dynamic_pointer_cast<ImageView>(view);
        if (!imageView || key != "image")
            return false;
        imageView->setImage(image(v));
        return true;
    }

    bool applyControl(const std::shared_ptr<View>& view, const std::string& key, const Value& v)
    {
        auto control = std::dynamic_pointer_cast<Control>(view);
        if (!control)
            return false;
        if (key == "enabled")
            control->setEnabled(boolean(v, "enabled"));
        else if (key == "selected")
            control->setSelected(boolean(v, "selected"));
        else if (key == "actions") {
            if (!v.isDictionary())
                malformed("actions must be a dictionary from event names to action names");
            for (const auto& [event, name] : v.dictionary()) {
                // The dictionary key is wrapped in a Value so it can go through the same name
                // lookup and error message as other names.
                unsigned events = named(kControlEvents, Value(event), "control event");
                const auto* action = connections_.action(text(name, "action"));
                if (!action)
                    throw Fault { InterfaceFile::kUnknownAction, "unknown action \"" + name.string() + "\"" };
                // The selector is copied so that the queued call does not depend on the
                // connections' map.
                auto selector = *action;
                pending_.push_back([control, selector, events] { control->addTarget(selector, selector.receiver(), events); });
            }
        } else
            return false;
        return true;
    }

    bool applyButton(const std::shared_ptr<View>& view, const std::string& key, const Value& v)
    {
        auto button = std::dynamic_pointer_cast<Button>(view);
        if (!button)
            return false;
        // A button's font is applied to its title label, and is checked before the state names.
        if (key == "font") {
            button->titleLabel()->setFont(font(v));
            return true;
        }
        // Keys such as "normal" or "highlighted" hold the per-state title, colour and images, and
        // each value given is set for that state only.
        auto state = lookupName(kControlStates, Value(key));
        if (!state)
            return false;
        if (!v.isDictionary())
            malformed("the values of a button state must be a dictionary");
        expectKeys(v, { "title", "titleColor", "backgroundImage", "image" });
        if (!v["title"].isNull())
            button->setTitle_forState(text(v["title"], "title"), *state);
        if (!v["titleColor"].isNull())
            button->setTitleColor_forState(color(v["titleColor"], "titleColor"), *state);
        if (!v["backgroundImage"].isNull())
            button->setBackgroundImage_forState(image(v["backgroundImage"]), *state);
        if (!v["image"].isNull())
            button->setImage_forState(image(v["image"]), *state);
        return true;
    }

    bool applyIndicator(const std::shared_ptr<View>& view, const std::string& key, const Value& v)
    {
        auto indicator = std::dynamic_pointer_cast<ActivityIndicatorView>(view);
        if (!indicator)
            return false;
        if (key == "hidesWhenStopped")
            indicator->setHidesWhenStopped(boolean(v, "hidesWhenStopped"));
        else if (key == "animating")
            boolean(v, "animating") ? indicator->startAnimating() : indicator->stopAnimating();
        else
            return false;
        return true;
    }

    void connectOutlet(View& view, const std::string& name)
    {
        const auto* outlet = connections_.outlet(name);
        if (!outlet)
            throw Fault { InterfaceFile::kUnknownOutlet, "unknown outlet \"" + name + "\"" };
        // Every view comes from make_shared or a factory's shared_ptr, so shared_from_this has an
        // owner to share.
        auto strong = view.shared_from_this();
        if (!outlet->accepts(strong))
            throw Fault { InterfaceFile::kOutletClassMismatch, "the view does not fit the outlet \"" + name + "\"" };
        // The strong reference keeps the view alive until the deferred setter runs.
        pending_.push_back([set = outlet->set, strong] { set(strong); });
    }

    std::string fileName_, imageFolder_;
    const InterfaceConnections& connections_;
    std::string place_;
    // Outlets to set and actions to add once the whole file has loaded.
    std::vector<std::function<void()>> pending_;
};

} // namespace

// A missing resource and an unreadable file both report kFileNotFound.
std::shared_ptr<View> InterfaceFile::loadNamed(const std::string& name, const std::shared_ptr<Bundle>& bundle,
                                               const InterfaceConnections& connections, Error* error)
{
    auto path = bundle->pathForResource_ofType(name, kFileType);
    std::optional<Data> bytes;
    if (path)
        bytes = readFile(*path);
    if (!bytes) {
        if (error)
            *error = Error::make(kErrorDomain, kFileNotFound,
                                 "no interface file \"" + name + "." + kFileType + "\" in " + bundle->resourcePath());
        return nullptr;
    }
    // Images named in the file are looked up in the bundle's resource folder.
    return loadFromData(*bytes, name + "." + kFileType, bundle->resourcePath(), connections, error);
}

std::shared_ptr<View> InterfaceFile::loadFromData(const Data& bytes, const std::string& fileName,
                                                  const std::string& imageFolder, const InterfaceConnections& connections,
                                                  Error* error)
{
    // A fresh Reader per load means that place_ and pending_ always start empty.
    return Reader(fileName, imageFolder, connections).read(bytes, error);
}

void InterfaceFile::registerClass(const std::string& name, ViewFactory factory)
{
    // Registering a name again replaces the earlier factory.
    customClasses()[name] = std::move(factory);
}

} // namespace pf
