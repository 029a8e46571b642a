/*
 * Keeps the editor's size choice in a per-user XML settings file and picks the opening size.
 * settings() builds the path from the current application-data root and passes it to a
 * process-wide holder. The holder creates the PropertiesFile on first use, replaces it when the
 * path changes, and is deleted at JUCE shutdown. storedPercent reads the key through
 * leadingInteger; choosePercent prefers a valid stored choice, then the display width.
 */
#include "editor/WindowSize.h"

#include "editor/LeadingInteger.h"
#include "platform/AppData.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace karsvel::window
{
namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Settings";
    options.filenameSuffix = ".xml";
    options.folderName = "Karsvel DSP";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

// Holds the settings file until JUCE shuts down (in a plug-in: when its last instance goes), so the file's save
// timer and change messages never outlive the message loop they belong to.
class SettingsHolder final : private juce::DeletedAtShutdown
{
public:
    ~SettingsHolder() override
    {
        const std::scoped_lock lock(mutex());
        // Clearing the shared pointer makes the next fileFor build a new holder instead of using a
        // deleted one.
        if (current == this)
            current = nullptr;
    }

    static juce::PropertiesFile& fileFor(const juce::File& where)
    {
        const std::scoped_lock lock(mutex());
        if (current == nullptr)
            current = new SettingsHolder();
        auto& file = current->file;
        // A different path means the root moved, so the file is replaced; the same path reuses it.
        if (file == nullptr || file->getFile() != where)
        {
            file.reset(); // a file of an earlier root saves what it still holds first
            file = std::make_unique<juce::PropertiesFile>(where, settingsOptions());
        }
        return *file;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }

    static inline SettingsHolder* current = nullptr;
    std::unique_ptr<juce::PropertiesFile> file;
};
} // namespace

bool isChoice(int percent)
{
    return std::find(choices.begin(), choices.end(), percent) != choices.end();
}

juce::File settingsFile()
{
    const auto options = settingsOptions();
    return platform::applicationSupport()
        .getChildFile(options.folderName)
        .getChildFile(options.applicationName + options.filenameSuffix);
}

juce::PropertiesFile& settings()
{
    return SettingsHolder::fileFor(settingsFile());
}

int storedPercent(const juce::PropertiesFile& file)
{
    const auto value = leadingInteger(file.getValue(sizeKey));
    // Clamping keeps text like 99999999999 from wrapping into an arbitrary int; it becomes the int
    // maximum, which isChoice rejects.
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

double widthFor125(double layoutWidth)
{
    // A 1200-unit layout needs 1200 x 0.9375 + 120 = 1245 pixels.
    return layoutWidth * 0.75 * 1.25 + 120.0;
}

int choosePercent(int stored, std::optional<int> displayWidth, double layoutWidth)
{
    if (isChoice(stored))
        return stored;
    // With nothing stored (0), a 1600-pixel display and a 1600-unit layout, 1600 < 1620, so 100 is
    // chosen.
    if (displayWidth.has_value() && *displayWidth >= widthFor125(layoutWidth))
        return 125;
    return 100;
}
} // namespace karsvel::window
