#include "presets/bar/BarPlatform.h"

#include "platform/FileBrowser.h"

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
            auto* window = new juce::AlertWindow(text.title, text.message, text.icon, &owner);
            window->addTextEditor("name", text.fieldText);
            window->addButton(text.buttons[0], 1, juce::KeyPress(juce::KeyPress::returnKey));
            window->addButton(text.buttons[1], 0, juce::KeyPress(juce::KeyPress::escapeKey));
            juce::Component::SafePointer<juce::AlertWindow> safeWindow(window);
            window->enterModalState(true,
                                    juce::ModalCallbackFunction::create(
                                        [safeWindow, finished](int result)
                                        {
                                            const auto typed = safeWindow != nullptr
                                                                   ? safeWindow->getTextEditorContents("name")
                                                                   : juce::String();
                                            finished(result, typed);
                                        }),
                                    true);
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
