#include "TestSupport.h"

#include "editor/XDisplay.h"
#include "editor/PluginEditor.h"
#include "editor/support/EditorSupport.h"
#include "engine/shell/ParameterIds.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <cmath>
#include <cstdlib>
#include <thread>

using karsvel::test::PreparedProcessor;
using karsvel::test::pumpMessages;
using karsvel::test::storeWindowSize;

namespace
{
using Editor = KarsvelEffectsAudioProcessorEditor;

// The layout's faceplate and the window's unscaled height (faceplate plus the 54-unit preset bar).
constexpr float W = 1600.0f;
constexpr float H = 720.0f;
constexpr float windowUnitsHigh = H + 54.0f;

std::unique_ptr<Editor> openEditor(KarsvelEffectsAudioProcessor& processor)
{
    auto* editor = dynamic_cast<Editor*>(processor.createEditorIfNeeded());
    EXPECT_NE(editor, nullptr);
    return std::unique_ptr<Editor>(editor);
}

// Where a point of a child's own space lands in the editor.
juce::Point<float> inEditor(const juce::Component& child, juce::Point<float> p)
{
    return (p + child.getPosition().toFloat()).transformedBy(child.getTransform());
}

// A thread that keeps the processor processing, as a host's render thread does while the editor comes and goes.
class RenderThread
{
public:
    explicit RenderThread(KarsvelEffectsAudioProcessor& p)
        : processor(p), thread(
                            [this]
                            {
                                juce::AudioBuffer<float> buffer(2, 256);
                                juce::MidiBuffer midi;
                                while (!stop.load())
                                {
                                    for (int ch = 0; ch < 2; ++ch)
                                        for (int i = 0; i < buffer.getNumSamples(); ++i)
                                            buffer.setSample(ch, i, 0.25f * std::sin(0.05f * static_cast<float>(i)));
                                    processor.processBlock(buffer, midi);
                                    ++blocks;
                                }
                            })
    {
    }

    ~RenderThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> blocks{0};

private:
    KarsvelEffectsAudioProcessor& processor;
    std::atomic<bool> stop{false};
    std::thread thread;
};

using karsvel::test::haveDisplay;
} // namespace

TEST(EditorWindow, ProcessorCreatesTheFaceplateEditor)
{
    PreparedProcessor fixture;
    auto& processor = *fixture.processor;
    EXPECT_TRUE(processor.hasEditor());

    auto editor = openEditor(processor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(processor.getActiveEditor(), editor.get());
    EXPECT_EQ(&editor->processor, &processor);

    // Construction: the layout, the panel, the children in place, the look-and-feel, the timer.
    EXPECT_EQ(editor->layout.knobs.size(), 13u);
    EXPECT_EQ(editor->faceplate.panel.getWidth(), 3200);
    EXPECT_EQ(editor->faceplate.panel.getHeight(), 1440);
    EXPECT_TRUE(editor->faceplate.isOpaque());
    EXPECT_EQ(editor->faceplate.getBounds(), juce::Rectangle<int>(0, 54, 1600, 720));
    EXPECT_EQ(editor->presetBar.getBounds(), juce::Rectangle<int>(0, 0, 1600, 54));
    EXPECT_EQ(editor->presetBar.getName(), "Presets");
    EXPECT_EQ(editor->faceplate.getParentComponent(), editor.get());
    EXPECT_EQ(editor->presetBar.getParentComponent(), editor.get());
    EXPECT_TRUE(editor->faceplate.isVisible());
    EXPECT_TRUE(editor->presetBar.isVisible());
    EXPECT_EQ(&editor->getLookAndFeel(), &editor->lookAndFeel);
    EXPECT_EQ(&editor->faceplate.getLookAndFeel(), &editor->lookAndFeel);
    EXPECT_TRUE(editor->isTimerRunning());
    EXPECT_EQ(editor->getTimerInterval(), 33);
    EXPECT_EQ(editor->tooltipWindow.getParentComponent(), editor.get());

    // The text of the editor is set in the embedded typeface.
    const juce::Font font;
    auto typeface = editor->lookAndFeel.getTypefaceForFont(font);
    ASSERT_NE(typeface, nullptr);
    EXPECT_TRUE(typeface->getName().containsIgnoreCase("Archivo")) << typeface->getName();

    // The duck knob and the IN lamp's starting state.
    EXPECT_EQ(editor->duckSource, &processor);
    ASSERT_NE(editor->duckKnob, nullptr);
    EXPECT_EQ(editor->duckKnob->param, karsvel::ids::delayDuck);
    EXPECT_EQ(editor->duckKnob, &editor->layout.knobs[2]);
    EXPECT_EQ(editor->duckParameter, processor.parameters.getParameter(karsvel::ids::delayDuck));
    EXPECT_FALSE(editor->duckIsReverb);
    EXPECT_EQ(editor->duckLevel, 0.0f);
    EXPECT_EQ(editor->lastDuckValue, -1.0f);
    EXPECT_EQ(editor->bypassValue, processor.parameters.getRawParameterValue(karsvel::ids::masterBypass));
    EXPECT_EQ(editor->lit, 1.0f);

    editor.reset();
    EXPECT_EQ(processor.getActiveEditor(), nullptr);
}

TEST(EditorWindow, BypassedEffectOpensWithTheLampDark)
{
    PreparedProcessor fixture;
    fixture.set(karsvel::ids::masterBypass, 1.0f);
    auto editor = openEditor(*fixture.processor);
    EXPECT_EQ(editor->lit, 0.0f);
}

namespace
{
struct WindowSize
{
    int percent;
    int width;
    int height;
};

void PrintTo(const WindowSize& size, std::ostream* os)
{
    *os << size.percent << " %";
}

class EditorWindowSize : public ::testing::TestWithParam<WindowSize>
{
};
} // namespace

// 100 % shows a layout unit as 0.75 pixels: s = percent * 0.75 / 100 * 1600 wide, s / (1600 / 774) high, halves
// to even.
TEST_P(EditorWindowSize, SizeLimitsAndOneTransformForFaceplateAndBar)
{
    const auto expected = GetParam();
    PreparedProcessor fixture;
    auto editor = openEditor(*fixture.processor);

    editor->applySize(expected.percent);
    EXPECT_EQ(editor->getWidth(), expected.width);
    EXPECT_EQ(editor->getHeight(), expected.height);

    // Resizable by the host between 62.5 % and 150 % of W at the fixed aspect ratio.
    EXPECT_TRUE(editor->isResizable());
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 1000);
    EXPECT_EQ(constrainer->getMinimumHeight(), 484);
    EXPECT_EQ(constrainer->getMaximumWidth(), 2400);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1161);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), static_cast<double>(W / windowUnitsHigh));

    // The same scale on both, no translation.
    const auto t = editor->faceplate.getTransform();
    EXPECT_TRUE(t == editor->presetBar.getTransform());
    EXPECT_FLOAT_EQ(t.mat00, static_cast<float>(expected.width) / W);
    EXPECT_FLOAT_EQ(t.mat11, static_cast<float>(expected.height) / windowUnitsHigh);
    EXPECT_EQ(t.mat01, 0.0f);
    EXPECT_EQ(t.mat10, 0.0f);
    EXPECT_EQ(t.mat02, 0.0f);
    EXPECT_EQ(t.mat12, 0.0f);

    // The bar fills the top, the faceplate the rest, without a gap (float rounding only).
    const auto barBottomRight = inEditor(editor->presetBar, {W, 54.0f});
    const auto faceTopLeft = inEditor(editor->faceplate, {0.0f, 0.0f});
    const auto faceBottomRight = inEditor(editor->faceplate, {W, H});
    EXPECT_NEAR(faceTopLeft.x, 0.0f, 1e-3f);
    EXPECT_NEAR(faceTopLeft.y, barBottomRight.y, 1e-3f);
    EXPECT_NEAR(barBottomRight.x, static_cast<float>(expected.width), 1e-3f);
    EXPECT_NEAR(faceBottomRight.x, static_cast<float>(expected.width), 1e-3f);
    EXPECT_NEAR(faceBottomRight.y, static_cast<float>(expected.height), 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditorWindowSize,
                         ::testing::Values(WindowSize{100, 1200, 580}, WindowSize{125, 1500, 726},
                                           WindowSize{150, 1800, 871}),
                         [](const ::testing::TestParamInfo<WindowSize>& size)
                         { return "Percent" + std::to_string(size.param.percent); });

TEST(EditorWindow, OpensAtOneHundredPercentWithTheBarAboutFortyPixelsHigh)
{
    PreparedProcessor fixture;
    storeWindowSize("100");
    auto editor = openEditor(*fixture.processor);
    EXPECT_EQ(editor->getWidth(), 1200);
    EXPECT_EQ(editor->getHeight(), 580);
    EXPECT_FLOAT_EQ(editor->faceplate.getTransform().mat00, 0.75f);
    EXPECT_NEAR(editor->faceplate.getTransform().mat11, 0.7494f, 1e-4f);
    // 54 * 580 / 774 = 40.47 pixels.
    EXPECT_NEAR(inEditor(editor->presetBar, {0.0f, 54.0f}).y, 40.47f, 0.01f);
}

TEST(EditorWindow, HostShapeOffTheAspectRatioStretchesThePicture)
{
    PreparedProcessor fixture;
    auto editor = openEditor(*fixture.processor);
    editor->setSize(1000, 700);
    const auto t = editor->faceplate.getTransform();
    EXPECT_FLOAT_EQ(t.mat00, 1000.0f / W);
    EXPECT_FLOAT_EQ(t.mat11, 700.0f / windowUnitsHigh);
    EXPECT_TRUE(t == editor->presetBar.getTransform());
    EXPECT_NEAR(inEditor(editor->faceplate, {W, H}).y, 700.0f, 1e-3f);
}

namespace
{
// The window JUCE's LV2 UI wrapper puts around the editor, doing what the wrapper does: the editor is its only child,
// at (0, 0); a size the host gives the window is handed on through the editor's setBoundsConstrained; a size the
// editor takes by itself (its corner resizer, a size chosen from the menu) becomes the window's and is asked of the
// host.
class Lv2UiWindow final : public juce::Component, private juce::ComponentListener
{
public:
    explicit Lv2UiWindow(juce::AudioProcessorEditor& e) : editor(e)
    {
        setSize(editor.getWidth(), editor.getHeight());
        addAndMakeVisible(editor);
        editor.addComponentListener(this);
    }

    ~Lv2UiWindow() override { editor.removeComponentListener(this); }

    // The host gives the window a size through the plug-in's resize interface.
    void hostResizes(int width, int height)
    {
        const juce::ScopedValueSetter<bool> scope(hostRequestedResize, true);
        setSize(width, height);
    }

    // The host's toolkit resizes the plug-in's window itself (maximised, or an edge dragged): only the window's
    // resized() runs inside the wrapper's guard, so any size the editor then takes on its own is asked of the host,
    // which holds it as the window's least size (a maximised window could then no longer shrink back).
    void windowSystemResizes(int width, int height) { setSize(width, height); }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> scope(hostRequestedResize, true);
        const auto area = editor.getLocalArea(this, getLocalBounds());
        editor.setBoundsConstrained({area.getWidth(), area.getHeight()});
    }

    // The sizes the editor asked the host for.
    std::vector<juce::Rectangle<int>> requests;

private:
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (hostRequestedResize || !wasResized)
            return;
        const auto wanted = getLocalArea(&editor, editor.getLocalBounds());
        requests.push_back(wanted);
        setSize(wanted.getWidth(), wanted.getHeight());
    }

    juce::AudioProcessorEditor& editor;
    bool hostRequestedResize = false;
};

// Every control of the editor, as the window sees it: the preset bar, and each child of the faceplate.
std::vector<std::pair<juce::String, juce::Rectangle<int>>> controlsIn(const juce::Component& window, Editor& editor)
{
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> controls;
    controls.emplace_back("preset bar", window.getLocalArea(&editor.presetBar, editor.presetBar.getLocalBounds()));
    for (auto* child : editor.faceplate.getChildren())
        controls.emplace_back(child->getTitle().isNotEmpty() ? child->getTitle() : child->getName(),
                              window.getLocalArea(child, child->getLocalBounds()));
    return controls;
}
} // namespace

// An LV2 host that lets the user resize the plug-in's window (maximised, an edge dragged) forces its own shape: the
// editor takes it, the picture stretches, and every control stays inside the window.
TEST(EditorWindowInLv2, TakesTheHostsSizeAndKeepsEveryControlInside)
{
    const PreparedProcessor fixture(48000.0, 512, 2, juce::AudioProcessor::wrapperType_LV2);
    storeWindowSize("100");
    auto editor = openEditor(*fixture.processor);
    Lv2UiWindow window(*editor);
    ASSERT_EQ(window.getBounds(), juce::Rectangle<int>(0, 0, 1200, 580));

    const std::pair<const char*, void (Lv2UiWindow::*)(int, int)> ways[] = {
        {"through the resize interface", &Lv2UiWindow::hostResizes},
        {"by the window system", &Lv2UiWindow::windowSystemResizes}};
    for (const auto& [way, resize] : ways)
        for (const auto size : {juce::Point<int>(1920, 1036), juce::Point<int>(1900, 675), juce::Point<int>(1400, 975),
                                juce::Point<int>(1200, 580)})
        {
            SCOPED_TRACE(juce::String(way) + ", " + size.toString());
            window.requests.clear();
            (window.*resize)(size.x, size.y);
            EXPECT_EQ(window.getBounds(), juce::Rectangle<int>(0, 0, size.x, size.y));
            EXPECT_EQ(editor->getBounds(), window.getLocalBounds());
            EXPECT_TRUE(window.requests.empty()) << "the editor asked the host for a size of its own";

            // The picture stretches to the window: the faceplate's bottom-right corner is the window's.
            EXPECT_NEAR(inEditor(editor->faceplate, {W, H}).x, float(size.x), 1e-2f);
            EXPECT_NEAR(inEditor(editor->faceplate, {W, H}).y, float(size.y), 1e-2f);
            // Within a pixel for the rounding of a stretched control's bounds.
            const auto inside = window.getLocalBounds().expanded(1);
            for (const auto& [name, area] : controlsIn(window, *editor))
                EXPECT_TRUE(inside.contains(area)) << name << " at " << area.toString();
        }

    // Outside the size limits the editor stops at them.
    window.hostResizes(3000, 1300);
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 2400, 1161));
    window.hostResizes(800, 400);
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 1000, 484));

    // The corner resizer and a size chosen from the menu keep the aspect ratio, and the window follows the editor.
    window.hostResizes(1400, 975);
    editor->getConstrainer()->setBoundsForComponent(editor.get(), {0, 0, 1700, 700}, false, false, true, true);
    EXPECT_NEAR(double(editor->getWidth()) / editor->getHeight(), W / windowUnitsHigh, 0.01);
    EXPECT_EQ(window.getLocalBounds(), editor->getBounds());
    editor->applyWindowSize(125);
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 1500, 726));
    EXPECT_EQ(window.getLocalBounds(), editor->getBounds());
}

// Elsewhere (VST3, the Standalone) a size handed through the constrainer keeps the fixed aspect ratio, as before.
TEST(EditorWindowInLv2, OtherFormatsKeepTheAspectRatio)
{
    for (const auto wrapper : {juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone})
    {
        const PreparedProcessor fixture(48000.0, 512, 2, wrapper);
        storeWindowSize("100");
        auto editor = openEditor(*fixture.processor);
        Lv2UiWindow window(*editor);
        window.hostResizes(1920, 1036);
        EXPECT_NEAR(double(editor->getWidth()) / editor->getHeight(), W / windowUnitsHigh, 0.01);
    }
}

TEST(EditorWindow, OpensAndClosesRepeatedlyOnALiveProcessor)
{
    PreparedProcessor fixture;
    storeWindowSize("100");
    auto& processor = *fixture.processor;
    RenderThread render(processor);

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE(round);
        auto editor = openEditor(processor);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(processor.getActiveEditor(), editor.get());
        editor->applySize(100 + 25 * (round % 3));
        pumpMessages(40);
        editor.reset();
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
    }

    // The processor lives on and keeps working after its editors are gone.
    const int before = render.blocks.load();
    pumpMessages(50);
    EXPECT_GT(render.blocks.load(), before);
    fixture.set(karsvel::ids::delayMix, 40.0f);
    EXPECT_NEAR(processor.parameters.getRawParameterValue(karsvel::ids::delayMix)->load(), 40.0f, 1e-3f);
    auto again = openEditor(processor);
    EXPECT_EQ(again->getWidth(), 1200);
}

TEST(EditorWindow, TwoEditorsOnTwoProcessorsShareTheImageCache)
{
    PreparedProcessor first, second;
    auto a = openEditor(*first.processor);
    auto b = openEditor(*second.processor);

    EXPECT_NE(&a->faceplate, &b->faceplate);
    EXPECT_TRUE(a->isTimerRunning());
    EXPECT_TRUE(b->isTimerRunning());
    EXPECT_EQ(a->duckSource, first.processor.get());
    EXPECT_EQ(b->duckSource, second.processor.get());
    // The panel is decoded once: both editors hold the same pixels.
    EXPECT_EQ(a->faceplate.panel.getPixelData(), b->faceplate.panel.getPixelData());

    a.reset();
    pumpMessages(40);
    EXPECT_TRUE(b->isTimerRunning());
    EXPECT_EQ(b->faceplate.panel.getWidth(), 3200);
}

namespace
{
float luminance(juce::Colour c)
{
    return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
}

// Pearson correlation of two equally long series.
double correlation(const std::vector<float>& x, const std::vector<float>& y)
{
    const auto n = static_cast<double>(x.size());
    double mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}
} // namespace

namespace
{
// Mean brightness of `image` over blocks of 20 x 20 layout units, for an image whose pixel (x, y) shows the layout
// point toLayout(x, y).
constexpr int blockUnits = 20;
constexpr int blocksAcross = static_cast<int>(W) / blockUnits;
constexpr int blocksDown = static_cast<int>(H) / blockUnits;

std::vector<float> blockMeans(const juce::Image& image, const std::function<juce::Point<float>(int, int)>& toLayout)
{
    std::vector<double> sums(blocksAcross * blocksDown, 0.0);
    std::vector<int> counts(sums.size(), 0);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto u = toLayout(x, y);
            const int bx = static_cast<int>(std::floor(u.x / blockUnits));
            const int by = static_cast<int>(std::floor(u.y / blockUnits));
            if (bx < 0 || by < 0 || bx >= blocksAcross || by >= blocksDown)
                continue;
            sums[static_cast<size_t>(by * blocksAcross + bx)] += luminance(pixels.getPixelColour(x, y));
            ++counts[static_cast<size_t>(by * blocksAcross + bx)];
        }
    std::vector<float> means(sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
        means[i] = counts[i] > 0 ? static_cast<float>(sums[i] / counts[i]) : 0.0f;
    return means;
}
} // namespace

TEST(EditorWindow, PaintsThePanelBelowTheBarAtTheWindowScale)
{
    PreparedProcessor fixture;
    storeWindowSize("100");
    auto editor = openEditor(*fixture.processor);
    // The panel itself: the controls on it are hidden here (their drawing is tested with the controls).
    for (auto* control : editor->faceplate.getChildren())
        control->setVisible(false);
    const auto snapshot = editor->createComponentSnapshot(editor->getLocalBounds());
    ASSERT_EQ(snapshot.getWidth(), 1200);
    ASSERT_EQ(snapshot.getHeight(), 580);

    // The strip above the faceplate is the preset bar: its background left of the preset block, its name box's fill
    // at the box's left end (below the "previous" arrow).
    EXPECT_EQ(snapshot.getPixelAt(100, 20).getARGB(), 0xff0e0a0cu);
    EXPECT_EQ(snapshot.getPixelAt(445, 30).getARGB(), 0xff100b0du);

    // Below it the panel photograph, lit and shaded by smooth gradients. Averaged over blocks of 20 x 20 units, the
    // window's brightness follows the panel image's brightness at the same place closely; compared one block row
    // off (a panel misplaced or misscaled by 20 units) it follows it clearly less.
    const auto toFaceplate = editor->faceplate.getTransform().inverted();
    const auto facePosition = editor->faceplate.getPosition().toFloat();
    const auto window =
        blockMeans(snapshot, [&](int x, int y)
                   { return juce::Point<float>(x + 0.5f, y + 0.5f).transformedBy(toFaceplate) - facePosition; });
    const auto& panel = editor->faceplate.panel;
    const auto panelScale = static_cast<float>(panel.getWidth()) / W;
    const auto photo = blockMeans(panel, [&](int x, int y)
                                  { return juce::Point<float>((x + 0.5f) / panelScale, (y + 0.5f) / panelScale); });

    std::vector<float> windowRows, alignedRows, shiftedRows;
    for (int by = 0; by + 1 < blocksDown; ++by)
        for (int bx = 0; bx < blocksAcross; ++bx)
        {
            windowRows.push_back(window[static_cast<size_t>(by * blocksAcross + bx)]);
            alignedRows.push_back(photo[static_cast<size_t>(by * blocksAcross + bx)]);
            shiftedRows.push_back(photo[static_cast<size_t>((by + 1) * blocksAcross + bx)]);
        }
    const double aligned = correlation(windowRows, alignedRows);
    const double shifted = correlation(windowRows, shiftedRows);
    // (Measured with this build's artwork: 0.90 aligned, 0.60 one row off; the light layers take the rest.)
    EXPECT_GT(aligned, 0.85) << "shifted " << shifted;
    EXPECT_GT(aligned, shifted + 0.2) << "aligned " << aligned << ", shifted " << shifted;
}

namespace
{
// The light layers over a flat panel, composited by hand: warm light, vignette, floor shade.
juce::Colour litFlatPanel(juce::Colour base, float x, float y, float w, float h)
{
    auto over = [](juce::Colour c, juce::Colour layer) { return c.overlaidWith(layer); };

    const float light = juce::jlimit(0.0f, 1.0f, std::hypot(x - 0.5f * w, y + 0.15f * h) / (0.5f * w));
    auto c = over(base, juce::Colour(0xffffe2b0).withAlpha((1.0f - light) * 0x1a / 255.0f));

    const float v = juce::jlimit(0.0f, 1.0f, std::hypot(x - 0.5f * w, y - 0.38f * h) / (0.72f * w));
    const float vignetteAlpha = v < 0.55f ? v / 0.55f * 0x0d : 0x0d + (v - 0.55f) / 0.45f * (0x3d - 0x0d);
    c = over(c, juce::Colours::black.withAlpha(vignetteAlpha / 255.0f));

    const float floor = juce::jlimit(0.0f, 1.0f, (y - 0.72f * h) / (0.28f * h));
    return over(c, juce::Colours::black.withAlpha(floor * 0x1f / 255.0f));
}
} // namespace

TEST(EditorWindow, FaceplateLightsThePanelFromAboveAndShadesItsEdges)
{
    Editor::Faceplate faceplate;
    const auto grey = juce::Colour(0xff808080);
    faceplate.panel = juce::Image(juce::Image::RGB, 320, 144, true);
    faceplate.panel.clear(faceplate.panel.getBounds(), grey);
    faceplate.setBounds(0, 0, 1600, 720);

    int overlayCalls = 0;
    faceplate.overlay = [&](juce::Graphics&) { ++overlayCalls; };

    juce::Image image(juce::Image::ARGB, 1600, 720, true);
    {
        juce::Graphics g(image);
        faceplate.paintEntireComponent(g, true);
    }
    EXPECT_EQ(overlayCalls, 1);

    // Gradients are drawn through 8-bit lookup tables and blended in 8 bits three times: 3 levels of tolerance.
    const juce::Point<int> points[] = {{800, 0},   {800, 100}, {0, 0},      {1599, 0},  {800, 274},
                                       {400, 400}, {0, 360},   {1599, 719}, {800, 719}, {100, 650}};
    for (auto p : points)
    {
        SCOPED_TRACE(p.toString().toStdString());
        const auto expected = litFlatPanel(grey, static_cast<float>(p.x), static_cast<float>(p.y), 1600.0f, 720.0f);
        const auto actual = image.getPixelAt(p.x, p.y);
        EXPECT_NEAR(actual.getRed(), expected.getRed(), 3);
        EXPECT_NEAR(actual.getGreen(), expected.getGreen(), 3);
        EXPECT_NEAR(actual.getBlue(), expected.getBlue(), 3);
    }

    // The light is warm above the middle (red lifted above blue); the bottom corner is the darkest spot.
    EXPECT_GT(image.getPixelAt(800, 0).getRed(), grey.getRed() + 4);
    EXPECT_GT(image.getPixelAt(800, 0).getRed(), image.getPixelAt(800, 0).getBlue() + 4);
    EXPECT_LT(image.getPixelAt(1599, 719).getRed(), grey.getRed() - 30);
}

TEST(EditorWindow, FaceplateWithoutAPanelShowsTheBackdrop)
{
    Editor::Faceplate faceplate;
    faceplate.setBounds(0, 0, 200, 100);
    juce::Image image(juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g(image);
        faceplate.paint(g);
    }
    EXPECT_EQ(image.getPixelAt(100, 50).getARGB(), 0xff140d10u);
}

// Opening the editor in a real window needs a display: scripts/test.sh runs the suite under Xvfb.
TEST(EditorWindowOnDesktop, OpensShowsAndClosesRepeatedly)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";
    karsvel::test::ignoreXErrors();

    PreparedProcessor fixture;
    storeWindowSize("100");
    auto& processor = *fixture.processor;
    RenderThread render(processor);

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        auto editor = openEditor(processor);
        editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        editor->setVisible(true);
        pumpMessages(150);

        auto* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        EXPECT_TRUE(editor->isShowing());
        EXPECT_EQ(peer->getBounds().getWidth(), 1200);
        EXPECT_EQ(peer->getBounds().getHeight(), 580);

        // A host resize reaches the window and the transform.
        editor->applySize(150);
        pumpMessages(80);
        EXPECT_EQ(editor->getPeer()->getBounds().getWidth(), 1800);
        EXPECT_FLOAT_EQ(editor->faceplate.getTransform().mat00, 1800.0f / W);

        // Hit areas scale with the picture: a point near the faceplate's top-left corner finds the faceplate, one
        // in the strip above it the bar.
        EXPECT_EQ(editor->getComponentAt(inEditor(editor->faceplate, {30.0f, 30.0f}).roundToInt()), &editor->faceplate);
        EXPECT_EQ(editor->getComponentAt(inEditor(editor->presetBar, {30.0f, 27.0f}).roundToInt()), &editor->presetBar);

        editor.reset();
        pumpMessages(40);
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
    }
    EXPECT_GT(render.blocks.load(), 0);
}

namespace
{
// What a control of the editor is bound to: a knob's name, a switch's or button's title; anything else by its own
// name, the editor as "editor", nothing as "nothing".
juce::String boundTo(const juce::Component* c, const Editor& editor)
{
    if (c == nullptr)
        return "nothing";
    if (c == &editor)
        return "editor";
    return c->getName().isNotEmpty() ? c->getName() : c->getTitle();
}

// An LV2 processor's editor at 100 % in a window like the one JUCE's LV2 UI wrapper makes around it, on the desktop and
// coming to the front on a click, driven through the window's own mouse handling. Check `peer` before use.
struct EditorInLv2Window
{
    EditorInLv2Window()
    {
        storeWindowSize("100");
        editor = openEditor(processor);
        window = std::make_unique<Lv2UiWindow>(*editor);
        window->setBroughtToFrontOnMouseClick(true);
        window->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        window->setVisible(true);
        pumpMessages(150);
        peer = window->getPeer();
    }

    ~EditorInLv2Window() { window->removeFromDesktop(); }

    // A press and release of the left button on `c` at `p`, as the window system delivers them; the next one is a
    // single click again.
    void pressAndRelease(const juce::Component& c, juce::Point<float> p)
    {
        const auto at = window->getLocalPoint(&c, p);
        for (const auto mods : {juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys()})
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   time += 20);
        time += 2000;
    }

    // What holds the keys: a control's name, "editor" or "nothing".
    juce::String focused() const { return boundTo(juce::Component::getCurrentlyFocusedComponent(), *editor); }

    const PreparedProcessor fixture{48000.0, 512, 2, juce::AudioProcessor::wrapperType_LV2};
    KarsvelEffectsAudioProcessor& processor = *fixture.processor;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<Lv2UiWindow> window;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace

// In a window like the one JUCE's LV2 UI wrapper makes around the editor (it comes to the front on a click and takes
// the keyboard for itself or a control in it), driven through the window's own mouse and key handling: a click on a
// part that takes no keys leaves no control holding them, so Return changes nothing, and Tab goes from there from
// control to control in their order; a click on IN gives it the keys, and Return flips it. The same under a window
// manager that takes the window system's focus for the host's window on every click and gives it back a moment later,
// as openbox does with jalv: JUCE then hands the keys, on their return, to whatever held them before the click.
TEST(EditorWindowOnDesktop, KeysGoOnlyToAControlClickedOrReachedByTab)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";
    karsvel::test::ignoreXErrors();

    for (const bool managerTakesTheFocus : {false, true})
    {
        SCOPED_TRACE(managerTakesTheFocus ? "a window manager takes the focus on each click" : "no window manager");
        EditorInLv2Window rig;
        ASSERT_NE(rig.peer, nullptr);
        auto& processor = rig.processor;
        auto& editor = rig.editor;
        auto* peer = rig.peer;

        const auto click = [&](const juce::Component& c, juce::Point<float> p)
        {
            // The focus leaves the window before the click reaches it and comes back after, as JUCE hears of it.
            if (managerTakesTheFocus)
                peer->handleFocusLoss();
            rig.pressAndRelease(c, p);
            if (managerTakesTheFocus)
                peer->handleFocusGain();
            pumpMessages(60);
        };
        // A key as the window system delivers it, then the message loop for the click it may trigger and the
        // switches' pairing.
        const auto press = [&](int key)
        {
            peer->handleKeyPress(juce::KeyPress(key));
            pumpMessages(60);
        };
        const auto focused = [&] { return rig.focused(); };
        const auto switches = [&]
        {
            return std::pair{processor.parameters.getRawParameterValue(karsvel::ids::delayOn)->load(),
                             processor.parameters.getRawParameterValue(karsvel::ids::masterBypass)->load()};
        };
        const std::pair<float, float> delayOnNotBypassed{1.0f, 0.0f}, delayOffBypassed{0.0f, 1.0f};
        // Where a click leaves the keys is settled on the message loop's turn after it: JUCE tells the editor's focus
        // listener of a change asynchronously, and under the window manager the listener turns back the focus JUCE
        // gave the control held before the click. The switches' pairing is asynchronous too. A slow machine may take
        // longer than a click's own 60 ms of message loop to get there, so each wait has a bound instead.
        const auto keysCome = [&](const juce::String& name)
        { return karsvel::test::pumpUntil([&] { return focused() == name; }); };
        const auto switchesCome = [&](std::pair<float, float> expected)
        { return karsvel::test::pumpUntil([&] { return switches() == expected; }); };

        // The parts that take no keys, then Return; once with a knob holding the keys before.
        auto& knob = *editor->knobs[0];
        const std::pair<const char*, std::function<void()>> spots[] = {
            {"the faceplate's background",
             [&] {
                 click(editor->faceplate, {1100.0f, 640.0f});
             }},
            {"the preset bar's background",
             [&] {
                 click(editor->presetBar, {200.0f, 26.0f});
             }},
            {"the printed serial line",
             [&] {
                 click(editor->legend, {20.0f, 10.0f});
             }},
            {"the faceplate's background after a knob",
             [&]
             {
                 click(knob, knob.getLocalBounds().getCentre().toFloat());
                 ASSERT_TRUE(keysCome(knob.getName())) << focused();
                 click(editor->faceplate, {800.0f, 180.0f});
             }},
        };
        for (const auto& [what, clickThere] : spots)
        {
            SCOPED_TRACE(what);
            clickThere();
            EXPECT_TRUE(keysCome("editor")) << focused();
            press(juce::KeyPress::returnKey);
            EXPECT_EQ(switches(), delayOnNotBypassed) << "Return switched the effect off";
        }

        // Tab from there: every control once, in the order JUCE gives them by their places on the faceplate (as
        // before the editor took the keys), never the editor, then round again.
        const juce::StringArray controls{"masterBypass", "delayWidth",      "delayFeedback", "delayNote",
                                         "delayLowCut",  "delaySync",       "delayMode",     "delayHeads",
                                         "outputGain",   "delayWowFlutter", "delayDuck",     "delayMix",
                                         "delayHighCut", "delaySaturation", "delayTone",     "delayOn"};
        juce::StringArray order;
        for (int i = 0; i < controls.size() + 2; ++i)
        {
            press(juce::KeyPress::tabKey);
            order.add(focused());
        }
        auto expected = controls;
        expected.addArray(controls, 0, 2);
        EXPECT_EQ(order, expected) << order.joinIntoString(" ");
        EXPECT_EQ(switches(), delayOnNotBypassed);
        // The user goes to another window and comes back: the control Tab reached has the keys again.
        peer->handleFocusLoss();
        peer->handleFocusGain();
        pumpMessages(60);
        EXPECT_EQ(focused(), expected[expected.size() - 1]);

        // A click on IN switches it off and gives it the keys: Return flips it back on.
        auto& in = *editor->buttons[0];
        click(in, in.getLocalBounds().getCentre().toFloat());
        EXPECT_TRUE(switchesCome(delayOffBypassed));
        EXPECT_TRUE(keysCome(karsvel::ids::delayOn)) << focused();
        press(juce::KeyPress::returnKey);
        EXPECT_TRUE(switchesCome(delayOnNotBypassed)) << "Return did not flip IN";

        // After a click on the background, IN no longer has them.
        click(editor->faceplate, {1100.0f, 640.0f});
        EXPECT_TRUE(keysCome("editor")) << focused();
        press(juce::KeyPress::returnKey);
        EXPECT_EQ(switches(), delayOnNotBypassed) << "Return switched the effect off";
    }
}

// Under a window manager that takes the window system's focus for the host's window on a click and gives it back a
// moment later, JUCE hands the keys, when the focus comes back, to whatever held them before the click. That return
// may reach the editor late: X events that another Xlib call read ahead wait for the next one to arrive, which can be
// the very key the user presses next, handled in the same turn of the message loop before the editor's focus listener
// runs. The key still goes where the last click or Tab put the keys: Return after a click on a knob does not flip IN,
// which held them before, and Tab after a click on the background starts from the first control, not from the knob
// that held them before.
TEST(EditorWindowOnDesktop, AKeyAfterALateFocusReturnGoesWhereTheLastClickPutTheKeys)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";
    karsvel::test::ignoreXErrors();

    EditorInLv2Window rig;
    ASSERT_NE(rig.peer, nullptr);
    auto& processor = rig.processor;
    auto& editor = rig.editor;
    auto* peer = rig.peer;
    const auto focused = [&] { return rig.focused(); };
    const auto inIsOn = [&]
    { return processor.parameters.getRawParameterValue(karsvel::ids::delayOn)->load() >= 0.5f; };

    auto& knob = *editor->knobs[0];
    struct Case
    {
        const char* what;
        const char* heldBefore;      // reached by Tab
        std::function<void()> click; // where the click goes
        int key;
        const char* keysAfter;
    };
    const Case cases[] = {
        {"Return after a click on a knob, IN held before", karsvel::ids::delayOn,
         [&] { rig.pressAndRelease(knob, knob.getLocalBounds().getCentre().toFloat()); }, juce::KeyPress::returnKey,
         "delayLowCut"},
        {"Tab after a click on the background, a knob held before", "delayLowCut",
         [&] {
             rig.pressAndRelease(editor->faceplate, {1100.0f, 640.0f});
         },
         juce::KeyPress::tabKey, "masterBypass"},
    };
    ASSERT_EQ(knob.getName(), "delayLowCut");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        karsvel::test::setParameter(processor.parameters, karsvel::ids::delayOn, 1.0f);
        rig.pressAndRelease(editor->faceplate, {1100.0f, 640.0f});
        pumpMessages(60);
        for (int i = 0; i < 20 && focused() != c.heldBefore; ++i)
            peer->handleKeyPress(juce::KeyPress(juce::KeyPress::tabKey));
        ASSERT_EQ(focused(), c.heldBefore);
        pumpMessages(60);

        // The window manager takes the focus, the click arrives, the focus comes back late, and the next key in the
        // same turn of the message loop.
        peer->handleFocusLoss();
        c.click();
        peer->handleFocusGain();
        peer->handleKeyPress(juce::KeyPress(c.key));
        // (A button takes Return as a click, which it makes on the message loop's next turn.)
        EXPECT_TRUE(karsvel::test::pumpUntil([&] { return focused() == c.keysAfter; })) << focused();
        pumpMessages(60);
        EXPECT_EQ(focused(), c.keysAfter);
        EXPECT_TRUE(inIsOn()) << "the key went to IN";
    }
}

// A size chosen from the Size menu in an LV2 host whose window is maximised at 1920 x 1036, with the editor's window
// embedded in the host's as JUCE's LV2 wrapper embeds it. A host that keeps its window (as jalv does) leaves the editor
// to take the window's size, within the size limits: the picture fills the window instead of shrinking into its
// corner, and nothing more is asked of the host. A host that follows gets the chosen size. Either way the choice is
// stored. Elsewhere (VST3) the editor keeps the chosen size, as before.
TEST(EditorWindowOnDesktop, ASizeFromTheMenuInAWindowTheHostKeeps)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";
    karsvel::test::ignoreXErrors();

    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool hostFollows;
    };
    const std::pair<int, juce::Rectangle<int>> choices[] = {{100, {1200, 580}}, {125, {1500, 726}}, {150, {1800, 871}}};
    for (const auto& [wrapper, hostFollows] :
         {Case{juce::AudioProcessor::wrapperType_LV2, false}, Case{juce::AudioProcessor::wrapperType_LV2, true},
          Case{juce::AudioProcessor::wrapperType_VST3, false}})
        for (const auto& [percent, chosen] : choices)
        {
            SCOPED_TRACE(juce::String(wrapper == juce::AudioProcessor::wrapperType_LV2 ? "LV2" : "VST3") +
                         (hostFollows ? ", the host follows, " : ", the host keeps its window, ") +
                         juce::String(percent) + " %");
            const PreparedProcessor fixture(48000.0, 512, 2, wrapper);
            storeWindowSize("125");
            auto editor = openEditor(*fixture.processor);
            karsvel::test::HostXWindow host(1920, 1036);
            ASSERT_NE(host.id(), 0u);
            Lv2UiWindow window(*editor);
            window.addToDesktop(0, reinterpret_cast<void*>(static_cast<juce::pointer_sized_uint>(host.id())));
            window.setVisible(true);
            // Maximised: the host's toolkit gives the plug-in's window the size of its own, which an LV2 editor takes
            // (elsewhere it keeps its aspect ratio).
            window.windowSystemResizes(1920, 1036);
            pumpMessages(100);
            const bool lv2 = wrapper == juce::AudioProcessor::wrapperType_LV2;
            if (lv2)
                ASSERT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 1920, 1036));

            window.requests.clear();
            ASSERT_TRUE(editor->presetBar.onSizeChange);
            editor->presetBar.onSizeChange(percent);
            if (hostFollows)
                for (const auto& asked : window.requests)
                    host.resize(asked.getWidth(), asked.getHeight());

            const auto expected = hostFollows || !lv2 ? chosen : juce::Rectangle<int>(1920, 1036);
            const auto shows = [&] { return editor->getBounds() == expected && window.getLocalBounds() == expected; };
            EXPECT_TRUE(karsvel::test::pumpUntil(shows)) << editor->getBounds().toString();
            pumpMessages(300); // a host that keeps its window is waited for a few ticks: nothing moves after that
            EXPECT_TRUE(shows()) << editor->getBounds().toString();
            // The picture fills the editor, the editor the window.
            EXPECT_NEAR(inEditor(editor->faceplate, {W, H}).x, float(expected.getWidth()), 1e-2f);
            EXPECT_NEAR(inEditor(editor->faceplate, {W, H}).y, float(expected.getHeight()), 1e-2f);

            // Only the chosen size was asked of the host, which holds it for when its window can follow; and it is
            // stored for the next opening.
            EXPECT_EQ(window.requests, std::vector<juce::Rectangle<int>>{chosen});
            EXPECT_EQ(karsvel::window::storedPercent(karsvel::window::settings()), percent);
            EXPECT_EQ(editor->windowSizePercent, percent);

            window.removeFromDesktop();
        }
}
