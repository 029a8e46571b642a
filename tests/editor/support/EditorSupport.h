#pragma once

#include "editor/PluginEditor.h"
#include "editor/WindowSize.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace karsvel::test
{
// Opens the processor's editor as a host does; the test owns it.
inline std::unique_ptr<KarsvelEffectsAudioProcessorEditor> openFaceplateEditor(KarsvelEffectsAudioProcessor& processor)
{
    auto* editor = dynamic_cast<KarsvelEffectsAudioProcessorEditor*>(processor.createEditorIfNeeded());
    EXPECT_NE(editor, nullptr);
    return std::unique_ptr<KarsvelEffectsAudioProcessorEditor>(editor);
}

// Writes a window size into the settings file of the current application-data root, as an earlier session left it.
// Editors that must open at 100 % store it first: without it the display decides, and the 1920-pixel screen of the
// test runs opens them at 125 %.
inline void storeWindowSize(const juce::String& text)
{
    auto& settings = window::settings();
    settings.setValue(window::sizeKey, text);
    settings.saveIfNeeded();
}

// A primary display of the width the test sets (none: no display at all).
struct FakeDisplayArea : platform::DisplayArea
{
    std::optional<int> width;
    std::optional<int> primaryUserAreaWidth() const override { return width; }
};

// Records the pages it is asked to open instead of starting a browser.
struct RecordingBrowser : platform::WebBrowser
{
    std::vector<juce::String> pages;
    bool openPage(const juce::URL& page) override
    {
        pages.push_back(page.toString(true));
        return true;
    }
};
} // namespace karsvel::test
