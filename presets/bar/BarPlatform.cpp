#include "presets/bar/BarPlatform.h"

#include "platform/FileBrowser.h"
#include "platform/KeyboardFocus.h"

namespace karsvel::presets
{
namespace
{
juce::String quoted(const juce::String& name)
{
    return "\"" + name + "\"";
}
} // namespace

DialogText saveAsDialog(const juce::String& initialName)
{
    return {DialogText::Kind::nameEntry,
            juce::MessageBoxIconType::NoIcon,
            "Save preset",
            "Name for this preset:",
            {"Save", "Cancel"},
            initialName};
}

DialogText replaceDialog(const juce::String& name)
{
    return {DialogText::Kind::okCancel, juce::MessageBoxIconType::QuestionIcon,
            "Replace preset",           quoted(name) + " already exists. Replace it?",
            {"Replace", "Cancel"},      {}};
}

DialogText deleteDialog(const juce::String& name)
{
    return {DialogText::Kind::okCancel,
            juce::MessageBoxIconType::QuestionIcon,
            "Delete preset",
            "Delete " + quoted(name) + "? This can't be undone.",
            {"Delete", "Cancel"},
            {}};
}

DialogText failureDialog(const juce::String& message)
{
    return {DialogText::Kind::message, juce::MessageBoxIconType::WarningIcon, "Preset", message, {"OK"}, {}};
}

DialogText notLoadedDialog(const juce::String& name)
{
    return {DialogText::Kind::message,
            juce::MessageBoxIconType::WarningIcon,
            "Preset not loaded",
            quoted(name) + " couldn't be read. The file may be damaged or from a newer version.",
            {"OK"},
            {}};
}

namespace
{
// The framework's alert window asking for a name, whose field "name" has the keyboard as soon as the window shows.
// Left to itself the window would give the keyboard to its first button (the framework puts its buttons first in the
// focus order), and on X11 a window takes the focus only once it is mapped: under a window manager that happens
// after the framework's one attempt on entering the modal state, and a manager that gives new windows no focus leaves
// the keys with whatever window has it. So the field comes first in the focus order, and until it has had the focus
// once, the window offers it the focus on entering the modal state and when it is brought to the front (as it is on
// being mapped), but not while another application has the keyboard: the framework's grab would take the keys from
// a user who moved there while the window was on its way.
class NameEntryWindow final : public juce::AlertWindow
{
public:
    NameEntryWindow(const DialogText& dialog, juce::Component& owner)
        : juce::AlertWindow(dialog.title, dialog.message, dialog.icon, &owner)
    {
        addTextEditor("name", dialog.fieldText);
        // Ahead of the buttons, which share the first place: the field lies above them.
        getTextEditor("name")->setExplicitFocusOrder(1);
        addButton(dialog.buttons[0], 1, juce::KeyPress(juce::KeyPress::returnKey));
        addButton(dialog.buttons[1], 0, juce::KeyPress(juce::KeyPress::escapeKey));
    }

    // Shows the window without blocking; it is deleted when dismissed, after `callback` ran.
    void open(juce::ModalComponentManager::Callback* callback)
    {
        enterModalState(true, callback, true);
        focusField();
    }

private:
    void broughtToFront() override { focusField(); }

    void focusField()
    {
        auto* field = getTextEditor("name");
        if (fieldHadFocus || field == nullptr || !isShowing())
            return;
        if (!field->hasKeyboardFocus(false) && !platform::anotherApplicationHasTheKeyboard())
            field->grabKeyboardFocus();
        fieldHadFocus = field->hasKeyboardFocus(false);
    }

    bool fieldHadFocus = false;
};

class DesktopBarPlatform final : public BarPlatform
{
public:
    ~DesktopBarPlatform() override
    {
        // A menu drawn with the editor's look-and-feel must not stay open once the editor goes. Only this bar's own
        // menus can be open while it has one open: menus close when another window takes the pointer.
        if (*openMenus > 0)
            juce::PopupMenu::dismissAllActiveMenus();
    }

    void open(const DialogText& text, juce::Component& owner, Answer answer) override
    {
        // Every call passes a callback: without one the framework's box would run a modal loop of its own.
        auto finished = [answer = std::move(answer)](int result, const juce::String& typed)
        {
            if (answer)
                answer(result, typed);
        };

        switch (text.kind)
        {
        case DialogText::Kind::nameEntry:
        {
            auto* window = new NameEntryWindow(text, owner);
            juce::Component::SafePointer<juce::AlertWindow> safeWindow(window);
            window->open(juce::ModalCallbackFunction::create(
                [safeWindow, finished](int result)
                {
                    const auto typed =
                        safeWindow != nullptr ? safeWindow->getTextEditorContents("name") : juce::String();
                    finished(result, typed);
                }));
            break;
        }
        case DialogText::Kind::okCancel:
            juce::AlertWindow::showOkCancelBox(
                text.icon, text.title, text.message, text.buttons[0], text.buttons[1], &owner,
                juce::ModalCallbackFunction::create([finished](int result) { finished(result, {}); }));
            break;
        case DialogText::Kind::message:
            juce::AlertWindow::showMessageBoxAsync(
                text.icon, text.title, text.message, text.buttons[0], &owner,
                juce::ModalCallbackFunction::create([finished](int result) { finished(result, {}); }));
            break;
        }
    }

    void showMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                  std::function<void(int)> chosen) override
    {
        auto shown = menu;
        if (auto* target = options.getTargetComponent())
            shown.setLookAndFeel(&target->getLookAndFeel());

        ++*openMenus;
        shown.showMenuAsync(options, juce::ModalCallbackFunction::create(
                                         [count = openMenus, chosen = std::move(chosen)](int result)
                                         {
                                             --*count;
                                             if (chosen)
                                                 chosen(result);
                                         }));
    }

    void reveal(const juce::File& folder) override { platform::revealInFileBrowser(folder); }

private:
    // Shared with the menus' callbacks, which may run after this object is gone.
    std::shared_ptr<int> openMenus = std::make_shared<int>(0);
};
} // namespace

std::unique_ptr<BarPlatform> makeDesktopBarPlatform()
{
    return std::make_unique<DesktopBarPlatform>();
}
} // namespace karsvel::presets
