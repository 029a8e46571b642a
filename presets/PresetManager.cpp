/*
 * Implements the preset model over the factory table given at construction, user files in a
 * per-product folder, and sibling products' files. Every load applies its values inside an
 * ApplyingPresetValues scope, then records the current preset through loaded(), which snapshots
 * the ranged parameters in processor order, and finally calls onValuesApplied. isModified()
 * compares the parameters against that snapshot index by index. State guarded by `lock` is copied
 * out before any parameter changes or any file is touched. Saves go through writeThroughTemporary,
 * so a failed write leaves the old file intact.
 */
#include "presets/PresetManager.h"

#include "engine/shell/ParameterIds.h"
#include "platform/AppData.h"
#include "presets/State.h"
#include "presets/UntrustedXml.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace karsvel::presets
{
namespace
{
// removeString drops every copy of the own product, so only other products remain as siblings.
juce::StringArray withoutProduct(juce::StringArray family, const juce::String& product)
{
    family.removeString(product);
    return family;
}

// A file directly inside `folder`, named `name`. Built by joining the two, so no part of `name` is interpreted:
// a leading "~" stays a character, a leading "/" cannot make the path absolute.
juce::File childOf(const juce::File& folder, const juce::String& name)
{
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

// One complete, host-visible change to a normalised value; nothing when the parameter already stands there.
void completeChange(juce::RangedAudioParameter& parameter, float target)
{
    if (std::abs(parameter.getValue() - target) < 1.0e-7f)
        return;
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(target);
    parameter.endChangeGesture();
}

// A remainder that also works for negative values. For example, wrap(-1, 5) = ((-1 % 5) + 5) % 5 =
// 4 and wrap(5, 5) = 0, so stepping wraps both ways; n must be above zero.
int wrap(int value, int n)
{
    return ((value % n) + n) % n;
}

// How many ApplyingPresetValues scopes are open on this thread.
thread_local int presetValuesDepth = 0;
} // namespace

// Each scope raises only its own thread's counter, so changes made on another thread are never
// taken as preset values.
PresetManager::ApplyingPresetValues::ApplyingPresetValues()
{
    ++presetValuesDepth;
}

PresetManager::ApplyingPresetValues::~ApplyingPresetValues()
{
    --presetValuesDepth;
}

bool PresetManager::isApplyingPresetValues()
{
    return presetValuesDepth > 0;
}

void PresetManager::valuesApplied() const
{
    if (onValuesApplied)
        onValuesApplied();
}

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& tree, int version, MigrateFunction migration,
                             const juce::String& productName, const juce::StringArray& family,
                             std::vector<FactoryPreset> factoryPresets)
    : parameters(tree), stateVersion(version), migrate(std::move(migration)), product(productName),
      siblings(withoutProduct(family, productName)), factory(std::move(factoryPresets))
{
}

// Values are read before the lock is taken. The snapshot keeps them in rangedParameters() order,
// which isModified() relies on. A factory preset keeps no file, so step() and deletePreset() never
// mistake it for a user file.
void PresetManager::loaded(const juce::String& name, int factoryIndex, const juce::File& file)
{
    std::vector<float> values;
    for (auto* parameter : rangedParameters())
        values.push_back(parameter->getValue());

    const juce::ScopedLock sl(lock);
    currentName = name;
    currentIndex = factoryIndex;
    currentFile = factoryIndex >= 0 ? juce::File() : file;
    snapshot = std::move(values);
}

std::vector<juce::RangedAudioParameter*> PresetManager::rangedParameters() const
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            result.push_back(ranged);
    return result;
}

bool PresetManager::isModified() const
{
    const juce::ScopedLock sl(lock);
    if (currentName.isEmpty())
        return false;

    const auto ranged = rangedParameters();
    if (ranged.size() != snapshot.size())
        return true;

    for (size_t i = 0; i < ranged.size(); ++i)
    {
        const auto& id = ranged[i]->paramID;
        // Preset loads never set the bypass or the locked parameters, so moving them never marks
        // the preset as modified.
        if (id == ids::masterBypass || lockedIds.contains(id))
            continue;
        // A NaN difference compares false: unchanged.
        if (std::abs(ranged[i]->getValue() - snapshot[i]) > 1.0e-4f)
            return true;
    }
    return false;
}

bool PresetManager::isLocked(const juce::String& id) const
{
    const juce::ScopedLock sl(lock);
    return lockedIds.contains(id);
}

bool PresetManager::toggleLocked(const juce::String& id)
{
    const juce::ScopedLock sl(lock);
    if (lockedIds.contains(id))
    {
        lockedIds.removeString(id);
        return false;
    }
    lockedIds.add(id);
    return true;
}

void PresetManager::loadFactory(int index)
{
    // An out-of-range index, such as -1 or factory.size(), changes nothing, not even the current
    // preset.
    if (!juce::isPositiveAndBelow(index, int(factory.size())))
        return;

    const auto& preset = factory[size_t(index)];
    const auto ranged = rangedParameters();

    // Work out every parameter's final value first, so that each moves once, straight to it: the audio thread never
    // sees a parameter pass through its default on the way to the preset's value.
    constexpr float untouched = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> targets(ranged.size(), untouched);

    // Each eligible parameter first gets its default. NaN stays as the marker for the bypass and
    // locked ones, which are left untouched.
    for (size_t i = 0; i < ranged.size(); ++i)
        if (ranged[i]->paramID != ids::masterBypass && !isLocked(ranged[i]->paramID))
            targets[i] = ranged[i]->getDefaultValue();

    // Settings then override the defaults, converted from their own units: in a linear 0..100
    // range, 25 becomes 0.25. An identifier the tree lacks, or whose parameter is not in the
    // ranged list, is skipped.
    for (const auto& [id, value] : preset.settings)
    {
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr || id == ids::masterBypass || isLocked(id))
            continue;
        const auto it = std::find(ranged.begin(), ranged.end(), parameter);
        if (it != ranged.end())
            targets[size_t(it - ranged.begin())] = parameter->convertTo0to1(value);
    }

    {
        const ApplyingPresetValues applying;
        for (size_t i = 0; i < ranged.size(); ++i)
            if (!std::isnan(targets[i]))
                completeChange(*ranged[i], targets[i]);
    }

    loaded(preset.name, index, {});
    valuesApplied();
}

int PresetManager::numPrograms() const
{
    // The host always sees at least one program; with no factory presets, program 0 has an empty
    // name.
    return juce::jmax(1, int(factory.size()));
}

int PresetManager::currentProgram() const
{
    const juce::ScopedLock sl(lock);
    // A user file or an edited preset reports program 0. `lock` is a CriticalSection that the same
    // thread may take again, so isModified() can take it inside this hold.
    return currentIndex < 0 || isModified() ? 0 : currentIndex;
}

void PresetManager::setCurrentProgram(int program)
{
    // While 0 is reported for a user file or an edit, a request for program 0 loads nothing.
    if (program == currentProgram())
        return;
    loadFactory(program);
}

juce::String PresetManager::programName(int index) const
{
    if (juce::isPositiveAndBelow(index, int(factory.size())))
        return factory[size_t(index)].name;
    return {};
}

juce::File& PresetManager::rootOverride()
{
    // One root for the whole process, shared by every manager; an empty path selects the
    // application-support folder.
    static juce::File root;
    return root;
}

juce::File PresetManager::folderFor(const juce::String& productName)
{
    // The case-sensitive "Karsvel " prefix is cut off, so a product named "Karsvel X" gets folder
    // "X". A name without the prefix is used whole.
    const auto subFolder = productName.fromFirstOccurrenceOf("Karsvel ", false, false);
    const auto& overridden = rootOverride();
    const auto root = overridden.getFullPathName().isNotEmpty()
                          ? overridden
                          : platform::applicationSupport().getChildFile("Karsvel DSP").getChildFile("Presets");
    return childOf(root, subFolder.isNotEmpty() ? subFolder : productName);
}

std::vector<PresetManager::Entry> PresetManager::list() const
{
    std::vector<Entry> entries;
    for (size_t i = 0; i < factory.size(); ++i)
        entries.push_back({factory[i].name, int(i), {}, "Factory"});

    const auto addFiles = [&entries](const juce::File& folder, const juce::String& group)
    {
        // Only files directly inside the folder that carry the preset extension are listed, sorted
        // case-insensitively by full path. The hidden ".saving" files never match this pattern.
        auto files = folder.findChildFiles(juce::File::findFiles, false, juce::String("*") + fileExtension);
        std::stable_sort(files.begin(), files.end(),
                         [](const juce::File& a, const juce::File& b)
                         { return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0; });
        for (const auto& file : files)
            entries.push_back({file.getFileNameWithoutExtension(), -1, file, group});
    };

    addFiles(folderFor(product), "User");
    for (const auto& sibling : siblings)
        addFiles(folderFor(sibling), sibling);
    return entries;
}

juce::String PresetManager::legalName(const juce::String& typed)
{
    auto name = typed.trim();

    // Control characters have no place in a file name (a pasted line break, a tab).
    juce::String printable;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f)
            printable += c;
    }

    // Characters that createLegalFileName rejects are removed, then leading dots and spaces, so
    // the file is not hidden and its name does not start blank.
    name = juce::File::createLegalFileName(printable);
    name = name.trimCharactersAtStart(". ").trim();

    // Characters are dropped from the end until the UTF-8 form is 180 bytes or fewer; a 300-letter
    // ASCII name keeps its first 180.
    while (name.getNumBytesAsUTF8() > 180)
    {
        if (name.length() < 2)
            return {};
        name = name.dropLastCharacters(1).trimEnd();
    }
    return name;
}

juce::File PresetManager::fileFor(const juce::String& typed) const
{
    const auto legal = legalName(typed);
    if (legal.isEmpty())
        return {};

    const auto folder = folderFor(product);
    const auto file = childOf(folder, legal + fileExtension);
    // legalName leaves no separator, so this holds; checked all the same, since a wrong answer writes elsewhere.
    if (file.getParentDirectory() != folder || file.getFileName() != legal + fileExtension)
        return {};
    return file;
}

juce::File PresetManager::currentUserFile() const
{
    // The index and file are copied under the lock and checked against the disk after it is
    // released. A factory preset, a sibling's file, or a file deleted since loading all give the
    // empty file.
    int index;
    juce::File file;
    {
        const juce::ScopedLock sl(lock);
        index = currentIndex;
        file = currentFile;
    }

    if (index < 0 && file.isAChildOf(folderFor(product)) && file.existsAsFile())
        return file;
    return {};
}

juce::File PresetManager::replaceTarget(const juce::String& typed) const
{
    const auto file = fileFor(typed);
    if (file != juce::File() && file.existsAsFile() && file != currentUserFile())
        return file;
    return {};
}

juce::Result PresetManager::save(const juce::String& name, Existing existing)
{
    const auto legal = legalName(name);
    if (legal.isEmpty())
        return juce::Result::fail("Please give the preset a name.");

    const auto folder = folderFor(product);
    if (folder.createDirectory().failed())
        return juce::Result::fail("Couldn't create " + folder.getFullPathName());

    const auto file = fileFor(legal);
    const auto couldNotSave = juce::Result::fail(
        "Couldn't save " + childOf(folder, legal + fileExtension).getFullPathName() + ". The folder may be read-only.");
    if (file == juce::File() || file.isDirectory())
        return couldNotSave;

    // Never write silently over a different preset than the one the user has loaded.
    if (existing == Existing::ask && file.existsAsFile() && file != currentUserFile())
        return juce::Result::fail("\"" + legal + "\" already exists. Replace it?");

    // A KarsvelPreset element with product and name attributes wraps the state element that
    // loadFile() looks for.
    juce::XmlElement document("KarsvelPreset");
    document.setAttribute("product", product);
    document.setAttribute("name", legal);
    auto stateElement = state::toXml(parameters, stateVersion);
    // Every bypass PARAM is removed, not just the first, so a preset never carries the bypass.
    while (auto* bypass = state::findParam(*stateElement, ids::masterBypass))
        stateElement->removeChildElement(bypass, true);
    document.addChildElement(stateElement.release());

    const auto written = writeThroughTemporary(file,
                                               [&document](juce::OutputStream& out)
                                               {
                                                   document.writeTo(out);
                                                   return true;
                                               });
    if (!written)
        return couldNotSave;

    loaded(legal, -1, file);
    if (onChange)
        onChange();
    return juce::Result::ok();
}

juce::Result PresetManager::deletePreset(const Entry& entry)
{
    // Only own-folder user files are deleted; factory entries and sibling files fail. The tests
    // stop at the first false one, so nothing is deleted then.
    const bool deleted = entry.factoryIndex < 0 && entry.file.isAChildOf(folderFor(product)) &&
                         !entry.file.isDirectory() && entry.file.deleteFile();
    if (!deleted)
        return juce::Result::fail("Couldn't delete " + entry.file.getFullPathName() + ". The folder may be read-only.");

    {
        const juce::ScopedLock sl(lock);
        if (currentName.isNotEmpty() && currentIndex < 0 && entry.file == currentFile)
        {
            currentName = {};
            currentFile = juce::File();
            currentIndex = -1;
        }
    }
    if (onChange)
        onChange();
    return juce::Result::ok();
}

bool PresetManager::writeThroughTemporary(const juce::File& target,
                                          const std::function<bool(juce::OutputStream&)>& write)
{
    // JUCE's own temporary file keeps the target's extension, so a preset list would show it while it is written.
    const auto temporaryName =
        "." + target.getFileName() + "-" + juce::String::toHexString(juce::Random().nextInt()) + ".saving";
    // The TemporaryFile deletes its file when it goes out of scope without having replaced the
    // target, so a failed write leaves no stray file.
    const juce::TemporaryFile temporary(target, childOf(target.getParentDirectory(), temporaryName));
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk() || !write(out))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

bool PresetManager::loadFile(const juce::File& file)
{
    const auto document = state::readUntrustedXmlFile(file);
    if (document == nullptr || !document->getTagName().equalsIgnoreCase("KarsvelPreset"))
        return false;

    const juce::XmlElement* stateElement = nullptr;
    // The tag is matched ignoring case; the first state child is taken and any later ones are
    // ignored.
    for (auto* child : document->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase(state::stateType))
        {
            stateElement = child;
            break;
        }
    }
    if (stateElement == nullptr)
        return false;

    const auto fileProduct = document->getStringAttribute("product");
    if (fileProduct != product && !siblings.contains(fileProduct))
        return false;
    {
        const ApplyingPresetValues applying;
        // An own file replaces the whole state; a sibling's file sets only the parameters the two
        // share.
        if (fileProduct == product)
            loadOwnState(*stateElement);
        else
            loadSiblingState(*stateElement);
    }

    // The name is cut like a typed one: it goes into every later state block. One with nothing legal in it gives way
    // to the file's name.
    auto name = legalName(document->getStringAttribute("name"));
    if (name.isEmpty())
        name = legalName(file.getFileNameWithoutExtension());
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();
    loaded(name, -1, file);
    valuesApplied();
    return true;
}

void PresetManager::loadOwnState(juce::XmlElement stateElement)
{
    // Migrate first, so that the values written below are taken as they are and not migrated as old ones.
    state::prepareForTree(stateElement, stateVersion, migrate);

    // The bypass and the locked parameters keep their current values.
    const auto keepCurrent = [&stateElement](juce::RangedAudioParameter& parameter)
    {
        // The current plain value is written into the state, adding a PARAM element when none
        // exists, so loadXml() sets the parameter to the value it already has.
        auto* param = state::findParam(stateElement, parameter.paramID);
        if (param == nullptr)
        {
            param = stateElement.createNewChildElement("PARAM");
            param->setAttribute("id", parameter.paramID);
        }
        param->setAttribute("value", double(parameter.convertFrom0to1(parameter.getValue())));
    };

    if (auto* bypass = parameters.getParameter(ids::masterBypass))
        keepCurrent(*bypass);

    juce::StringArray locked;
    {
        const juce::ScopedLock sl(lock);
        locked = lockedIds;
    }
    for (const auto& id : locked)
        if (auto* parameter = parameters.getParameter(id))
            keepCurrent(*parameter);

    state::loadXml(parameters, stateVersion, migrate, std::move(stateElement));

    // Let the host and the editor see every value of the new state.
    for (auto* parameter : rangedParameters())
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
}

void PresetManager::loadSiblingState(juce::XmlElement stateElement)
{
    state::defuseNumbers(stateElement);
    // Each migration step from the file's version (never below 0) up to this edition's runs in
    // order. A version-1 state with stateVersion 3 gets migrate(state, 1), then migrate(state, 2).
    for (int version = juce::jmax(0, state::stateVersionOf(stateElement)); version < stateVersion; ++version)
        if (migrate)
            migrate(stateElement, version);

    // Only the parameters this edition shares with the sibling; nothing else is reset.
    for (auto* child : stateElement.getChildIterator())
    {
        const auto id = child->getStringAttribute("id");
        // A missing value attribute reads as NaN, which the finiteness test below skips.
        const double value = child->getDoubleAttribute("value", std::numeric_limits<double>::quiet_NaN());
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr || id == ids::masterBypass || isLocked(id) || !std::isfinite(value))
            continue;

        const auto& range = parameter->getNormalisableRange();
        // A value more than 0.001 outside the parameter's plain range is skipped rather than
        // clamped.
        if (value < double(range.start) - 0.001 || value > double(range.end) + 0.001)
            continue;
        completeChange(*parameter, parameter->convertTo0to1(float(value)));
    }
}

void PresetManager::step(int delta)
{
    const auto entries = list();
    const int n = int(entries.size());
    if (n == 0)
        return;

    int current = -1;
    {
        const juce::ScopedLock sl(lock);
        // The current preset is matched by factory index or by file; with none current, or one no
        // longer listed, current stays -1.
        for (int i = 0; i < n && currentName.isNotEmpty(); ++i)
        {
            const auto& entry = entries[size_t(i)];
            const bool isCurrentFactory = entry.factoryIndex >= 0 && entry.factoryIndex == currentIndex;
            const bool isCurrentFile = entry.factoryIndex < 0 && currentIndex < 0 && entry.file == currentFile;
            if (isCurrentFactory || isCurrentFile)
            {
                current = i;
                break;
            }
        }
    }

    // With no current entry, a step back starts at the last entry and a step forward at the first.
    // With 5 entries, current 0 and delta -1, the first candidate is 4.
    int candidate = current >= 0 ? wrap(current + delta, n) : (delta < 1 ? n - 1 : 0);
    bool loadedOne = false;
    // At most n candidates are tried. A factory entry always loads and ends the loop; a file that
    // fails to load moves the candidate on by delta.
    for (int tries = 0; tries < n && !loadedOne; ++tries)
    {
        const auto& entry = entries[size_t(candidate)];
        if (entry.factoryIndex >= 0)
        {
            loadFactory(entry.factoryIndex);
            loadedOne = true;
        }
        else
        {
            loadedOne = loadFile(entry.file);
            candidate = wrap(candidate + delta, n);
        }
    }

    if (loadedOne && onChange)
        onChange();
}
} // namespace karsvel::presets
