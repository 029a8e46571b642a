#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace karsvel::presets
{
// One of the preset bar's small windows, word for word as the user sees it.
struct DialogText
{
    enum class Kind
    {
        nameEntry, // a text field "name" and two buttons
        okCancel,  // a question with two buttons
        message,   // a notice with one button
    };

    Kind kind = Kind::message;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    juce::String title;
    juce::String message;
    juce::StringArray buttons; // the first answers 1, the second (Cancel) 0
    juce::String fieldText;    // the name field's initial text
};

// The five windows of the preset bar.
DialogText saveAsDialog(const juce::String& initialName);
DialogText replaceDialog(const juce::String& name);
DialogText deleteDialog(const juce::String& name);
DialogText failureDialog(const juce::String& message);
DialogText notLoadedDialog(const juce::String& name);

// What the preset bar needs of the desktop: its windows, its pop-up menus and the file browser. Windows and menus
// never block: each call returns at once and the answer arrives later through the callback. The bar holds the
// desktop's own (makeDesktopBarPlatform); tests give it one that records what it was asked.
class BarPlatform
{
public:
    // Called with the result (1 for the first button, 0 for Cancel, Escape or a dismissed window) and, for a name
    // entry, the text of its field.
    using Answer = std::function<void(int result, const juce::String& typed)>;

    virtual ~BarPlatform() = default;

    // Shows a window over `owner` (its associated component).
    virtual void open(const DialogText& text, juce::Component& owner, Answer answer) = 0;

    // Shows a pop-up menu; `chosen` gets the picked item's id, or 0 when the menu was dismissed.
    virtual void showMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                          std::function<void(int)> chosen) = 0;

    // Shows a folder in the system's file browser.
    virtual void reveal(const juce::File& folder) = 0;
};

// The real windows, menus and file browser. Windows are the framework's alert windows, entered into the modal state
// asynchronously; menus use the look-and-feel of their target component. Menus still open when this object goes
// are dismissed, so none outlives the look-and-feel it draws with.
std::unique_ptr<BarPlatform> makeDesktopBarPlatform();
} // namespace karsvel::presets
