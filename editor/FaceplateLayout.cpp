/*
 * Turns the embedded layout text into a FaceplateLayout through small readers over juce::var that
 * never throw: a missing key or a value of the wrong type reads as 0, the empty string, false or
 * an empty list. parse reads the root's size fields, then every knob, button and switch, then the
 * two optional meters; readKnob and readMeter build on the point, rectangle and list readers.
 * Calls share nothing but the static empty array that elements falls back to.
 */
#include "editor/FaceplateLayout.h"

namespace
{
bool has(const juce::var& object, const char* key)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty(key);
}

float number(const juce::var& object, const char* key)
{
    // A missing key gives a void var, which converts to 0, so a control without a "scale" or
    // "hitRadius" gets 0 and not the struct's default.
    return static_cast<float>(static_cast<double>(object[key]));
}

juce::String text(const juce::var& object, const char* key)
{
    return object[key].toString();
}

bool flag(const juce::var& object, const char* key)
{
    return static_cast<bool>(object[key]);
}

// The elements of an array member; nothing when the member is missing or not an array.
const juce::Array<juce::var>& elements(const juce::var& object, const char* key)
{
    // The result is returned by reference, so the fallback must outlive the call; one
    // function-local static serves every caller.
    static const juce::Array<juce::var> none;
    auto* array = object[key].getArray();
    return array != nullptr ? *array : none;
}

// Element `index` of an array member as a number; 0 when the member or the element is missing.
float element(const juce::var& object, const char* key, int index)
{
    const auto& list = elements(object, key);
    // isPositiveAndBelow rejects negative indices as well as ones past the end: "sweepDegrees":
    // [-135] read at index 1 gives 0.
    return juce::isPositiveAndBelow(index, list.size())
               ? static_cast<float>(static_cast<double>(list.getReference(index)))
               : 0.0f;
}

juce::Point<float> point(const juce::var& p)
{
    return {number(p, "x"), number(p, "y")};
}

juce::Rectangle<float> rectangle(const juce::var& r)
{
    return {number(r, "x"), number(r, "y"), number(r, "w"), number(r, "h")};
}

// The "rect" members of a list of printed labels.
juce::Array<juce::Rectangle<float>> labelRects(const juce::var& object)
{
    juce::Array<juce::Rectangle<float>> rects;
    for (const auto& label : elements(object, "labels"))
        rects.add(rectangle(label["rect"]));
    return rects;
}

FaceplateLayout::Knob::Alternate readAlternate(const juce::var& object)
{
    FaceplateLayout::Knob::Alternate alternate;
    alternate.param = text(object, "param");
    alternate.switchParam = text(object, "switch");
    // The 0.5 default applies only when the key is absent; a present non-number reads 0, and the
    // alternate then shows for any switch value of at least 0.
    alternate.showFrom = has(object, "showFrom") ? number(object, "showFrom") : 0.5f;
    alternate.reversed = flag(object, "reversed");
    alternate.labels = labelRects(object);
    for (const auto& patch : elements(object, "patches"))
        alternate.patches.add(rectangle(patch));
    return alternate;
}

FaceplateLayout::Knob readKnob(const juce::var& object)
{
    FaceplateLayout::Knob knob;
    knob.param = text(object, "param");
    knob.colour = text(object, "colour");
    knob.centre = point(object["centre"]);
    knob.scale = number(object, "scale");
    knob.hitRadius = number(object, "hitRadius");
    knob.reversed = flag(object, "reversed");
    knob.labels = labelRects(object);

    // Maps each file key to its slot so the four alternates are read by one loop; a key that is
    // absent leaves that optional empty.
    const std::pair<const char*, std::optional<FaceplateLayout::Knob::Alternate>*> alternates[] = {
        {"alternate", &knob.alternate},
        {"alternate2", &knob.alternate2},
        {"alternate3", &knob.alternate3},
        {"alternate4", &knob.alternate4},
    };
    for (const auto& [key, slot] : alternates)
        if (has(object, key))
            *slot = readAlternate(object[key]);

    return knob;
}

// A hexadecimal colour text with its alpha forced opaque; a missing text gives opaque black.
juce::Colour opaqueColour(const juce::var& object, const char* key)
{
    // Only the low 24 bits come from the text: "a12b3c" gives 0xffa12b3c, and "80a12b3c" still
    // gives 0xffa12b3c.
    return juce::Colour(static_cast<juce::uint32>(text(object, key).getHexValue32()) | 0xff000000u);
}
} // namespace

FaceplateLayout::Meter FaceplateLayout::readMeter(const juce::var& object)
{
    Meter meter;
    meter.rect = rectangle(object["rect"]);
    meter.face = rectangle(object["face"]);
    meter.pivot = point(object["pivot"]);
    meter.needleLength = number(object, "needleLength");
    meter.needleWidth = number(object, "needleWidth");
    meter.hubRadius = number(object, "hubRadius");
    meter.cornerRadius = number(object, "cornerRadius");
    meter.needleColour = opaqueColour(object, "needleColour");
    meter.hubColour = opaqueColour(object, "hubColour");

    meter.sweepMin = element(object, "sweepDegrees", 0);
    // jmax keeps the sweep ordered even when the pair is reversed or the second value is missing:
    // [30, -30] gives 30 and 30.
    meter.sweepMax = juce::jmax(meter.sweepMin, element(object, "sweepDegrees", 1));

    for (const auto& tick : elements(object, "tickValues"))
        meter.tickValues.add(static_cast<float>(static_cast<double>(tick)));

    // Without "vuRange" the VU fields keep the struct defaults (-20, 3, -18); with it, a missing
    // "referenceDbfs" reads 0, not -18.
    meter.hasVuRange = has(object, "vuRange");
    if (meter.hasVuRange)
    {
        meter.vuMin = element(object, "vuRange", 0);
        meter.vuMax = juce::jmax(meter.vuMin, element(object, "vuRange", 1));
        meter.referenceDbfs = number(object, "referenceDbfs");
    }
    return meter;
}

FaceplateLayout FaceplateLayout::parse(const juce::String& json)
{
    // Text that is not JSON gives a void var, so every read below falls back to 0 or an empty
    // list.
    const auto root = juce::JSON::parse(json);

    FaceplateLayout layout;
    layout.width = number(root, "width");
    layout.height = number(root, "height");
    layout.assetScale = number(root, "assetScale");

    for (const auto& knob : elements(root, "knobs"))
        layout.knobs.push_back(readKnob(knob));

    for (const auto& button : elements(root, "buttons"))
        layout.buttons.push_back({text(button, "param"), rectangle(button["rect"])});

    for (const auto& lever : elements(root, "switches"))
        layout.switches.push_back({text(lever, "param"), rectangle(lever["slot"])});

    // An absent meter stays default-constructed: a zero rectangle and sweep, with the struct's
    // needle and hub sizes.
    if (has(root, "meter"))
        layout.meter = readMeter(root["meter"]);
    if (has(root, "outputMeter"))
        layout.outputMeter = readMeter(root["outputMeter"]);

    return layout;
}
