#pragma once

#include "presets/PresetTestSupport.h"

#include "editor/EmbeddedResources.h"
#include "presets/bar/PresetBar.h"

#include <memory>
#include <vector>

namespace karsvel::test
{
// What the preset bar asked of the desktop, kept apart from the bar so that answers can still be given after the
// bar is gone.
struct BarRequests
{
    struct Window
    {
        presets::DialogText text;
        juce::Component* owner = nullptr;
        presets::BarPlatform::Answer answer;

        // Answers the window as the user would: 1 for its first button, 0 for Cancel or Escape.
        void reply(int result, const juce::String& typed = {}) const
        {
            if (answer)
                answer(result, typed);
        }
    };

    struct Menu
    {
        juce::PopupMenu menu;
        juce::PopupMenu::Options options;
        std::function<void(int)> chosen;
    };

    std::vector<Window> windows;
    std::vector<Menu> menus;
    std::vector<juce::File> revealed;
};

// Records every window, menu and folder reveal instead of showing it.
class RecordingPlatform : public presets::BarPlatform
{
public:
    explicit RecordingPlatform(std::shared_ptr<BarRequests> into) : requests(std::move(into)) {}

    void open(const presets::DialogText& text, juce::Component& owner, Answer answer) override
    {
        requests->windows.push_back({text, &owner, std::move(answer)});
    }

    void showMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                  std::function<void(int)> chosen) override
    {
        requests->menus.push_back({menu, options, std::move(chosen)});
    }

    void reveal(const juce::File& folder) override { requests->revealed.push_back(folder); }

private:
    std::shared_ptr<BarRequests> requests;
};

// One item of a menu as data.
struct MenuItem
{
    int id = 0;
    juce::String text;
    bool enabled = true;
    bool ticked = false;
    bool header = false;
    bool separator = false;
    std::vector<MenuItem> subMenu;
};

inline std::vector<MenuItem> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuItem m;
        m.id = item.itemID;
        m.text = item.text;
        m.enabled = item.isEnabled;
        m.ticked = item.isTicked;
        m.header = item.isSectionHeader;
        m.separator = item.isSeparator;
        if (item.subMenu != nullptr)
            m.subMenu = itemsOf(*item.subMenu);
        items.push_back(std::move(m));
    }
    return items;
}

// The bar in a parent the size of a 100 % window, scaled as the editor scales it, on a processor with a temporary
// application-data root, asking a recording platform.
struct BarFixture : PresetFixture
{
    std::shared_ptr<BarRequests> requests = std::make_shared<BarRequests>();
    juce::Component window;
    std::unique_ptr<presets::PresetBar> bar = std::make_unique<presets::PresetBar>(manager, resources::makeTypeface());

    BarFixture()
    {
        bar->setPlatform(std::make_unique<RecordingPlatform>(requests));
        window.setSize(1200, 580);
        bar->setBounds(0, 0, 1600, 54);
        bar->setTransform(juce::AffineTransform::scale(0.75f, 580.0f / 774.0f));
        window.addAndMakeVisible(*bar);
    }

    const BarRequests::Window& lastWindow() const { return requests->windows.back(); }

    // A press and release at a point of the bar's own units; `dragged` when the mouse moved between them.
    void click(juce::Point<float> at, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent release(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                                       juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, bar.get(),
                                       bar.get(), now, dragged ? at - juce::Point<float>(20.0f, 0.0f) : at, now, 1,
                                       dragged);
        bar->mouseUp(release);
    }
    const BarRequests::Menu& lastMenu() const { return requests->menus.back(); }
};
} // namespace karsvel::test
