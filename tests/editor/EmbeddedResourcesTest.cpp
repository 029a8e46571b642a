/*
 * Checks the resources built into BinaryData against the table below and against the files in the
 * directory named by KARSVEL_RESOURCE_DIR. The tests check list order and file names, compare
 * bytes, decode each image and load the font, and probe the name lookup. The lookup tests show
 * that it matches by hash with bytes read as signed, and that unknown, empty and null names give
 * null with size zero. Each test walks resourceTable, so its rows must follow namedResourceList's
 * order.
 */
#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// The resources in the order of BinaryData::namedResourceList, with the pixel size each image must have (0 x 0 for
// the layout text and the font).
struct ResourceRow
{
    const char* name;
    const char* file;
    // A zero width marks a row that the image test skips.
    int width;
    int height;
};

constexpr ResourceRow resourceTable[] = {
    {"panel_bg_jpg", "panel_bg.jpg", 3200, 1440},
    {"panel_lit_png", "panel_lit.png", 3200, 1440},
    {"panel_alt_png", "panel_alt.png", 3200, 1440},
    {"panel_lit_alt_png", "panel_lit_alt.png", 3200, 1440},
    {"cap_red_png", "cap_red.png", 258, 258},
    {"cap_dark_png", "cap_dark.png", 258, 258},
    {"cap_blue_png", "cap_blue.png", 258, 258},
    {"cap_knurl_png", "cap_knurl.png", 174, 174},
    {"cap_light_png", "cap_light.png", 150, 150},
    {"toggle_vertical_png", "toggle_vertical.png", 6000, 240},
    {"toggle_horizontal_png", "toggle_horizontal.png", 6000, 240},
    {"layout_json", "layout.json", 0, 0},
    {"ArchivoNarrowBold_ttf", "ArchivoNarrow-Bold.ttf", 0, 0},
};
// Adding a resource needs a row in the table, in list order, or the count assertion in the first
// test fails.
constexpr int resourceCount = static_cast<int>(std::size(resourceTable));

// The lookup's hash: 31 h + byte, each byte taken as a signed char, modulo 2^32.
std::uint32_t nameHash(const std::string& name)
{
    // Unsigned arithmetic wraps, which gives the modulo 2^32 for free.
    std::uint32_t hash = 0;
    for (char c : name)
        hash = 31u * hash + static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(c)));
    return hash;
}

// Another name with the same hash: the second-to-last byte one higher, the last one 31 lower.
std::string collidingName(std::string name)
{
    // Needs at least two bytes, which every table name has.
    const auto n = name.size();
    // The last two bytes contribute 31 * a + b: raising a by one adds 31 and lowering b by 31
    // removes it, so the hash is unchanged. For example, "layout_json" ends in "pO" instead of
    // "on".
    name[n - 2] = static_cast<char>(name[n - 2] + 1);
    name[n - 1] = static_cast<char>(name[n - 1] - 31);
    return name;
}

juce::MemoryBlock fileBytes(const char* fileName)
{
    juce::MemoryBlock bytes;
    // A file that fails to load leaves the block empty; the byte test reports that as a missing
    // file.
    juce::File(KARSVEL_RESOURCE_DIR).getChildFile(fileName).loadFileAsData(bytes);
    return bytes;
}
} // namespace

TEST(EmbeddedResources, ListsTheThirteenResourcesAndTheirFileNamesInOrder)
{
    // ASSERT rather than EXPECT, so the loop never indexes past a shorter list.
    ASSERT_EQ(BinaryData::namedResourceListSize, resourceCount);
    for (int i = 0; i < resourceCount; ++i)
    {
        SCOPED_TRACE(resourceTable[i].name);
        EXPECT_STREQ(BinaryData::namedResourceList[i], resourceTable[i].name);
        EXPECT_STREQ(BinaryData::originalFilenames[i], resourceTable[i].file);
        EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename(resourceTable[i].name), resourceTable[i].file);
    }
}

TEST(EmbeddedResources, EachResourceHoldsExactlyTheBytesOfItsFile)
{
    for (const auto& row : resourceTable)
    {
        SCOPED_TRACE(row.name);
        // Starting at -1 means a lookup that never writes the size cannot pass the size
        // comparison.
        int size = -1;
        const char* data = BinaryData::getNamedResource(row.name, size);
        ASSERT_NE(data, nullptr);

        const auto expected = fileBytes(row.file);
        // Checked before the comparison so memcmp always gets a nonempty file to compare against.
        ASSERT_GT(expected.getSize(), 0u) << "resources/" << row.file << " is missing";
        ASSERT_EQ(static_cast<size_t>(size), expected.getSize());
        EXPECT_EQ(std::memcmp(data, expected.getData(), expected.getSize()), 0);
    }

    // The named constants agree with the lookup.
    int size = 0;
    // Pointer equality: the lookup must return the named constant itself, not a copy.
    EXPECT_EQ(BinaryData::getNamedResource("layout_json", size), BinaryData::layout_json);
    EXPECT_EQ(size, BinaryData::layout_jsonSize);
    EXPECT_EQ(BinaryData::getNamedResource("panel_bg_jpg", size), BinaryData::panel_bg_jpg);
    EXPECT_EQ(size, BinaryData::panel_bg_jpgSize);
    EXPECT_EQ(BinaryData::layout_json[0], '{');
}

TEST(EmbeddedResources, ImagesDecodeAtTheirPixelSizesAndTheFontLoads)
{
    for (const auto& row : resourceTable)
    {
        // The layout text and the font are not images.
        if (row.width == 0)
            continue;
        SCOPED_TRACE(row.name);
        int size = 0;
        const char* data = BinaryData::getNamedResource(row.name, size);
        const auto image = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), row.width);
        EXPECT_EQ(image.getHeight(), row.height);
        // Only PNGs are required to carry alpha; the JPEG background is not checked for it.
        if (juce::String(row.file).endsWith(".png"))
        {
            EXPECT_TRUE(image.hasAlphaChannel());
        }
    }

    auto typeface = juce::Typeface::createSystemTypefaceFor(BinaryData::ArchivoNarrowBold_ttf,
                                                            static_cast<size_t>(BinaryData::ArchivoNarrowBold_ttfSize));
    ASSERT_NE(typeface, nullptr);
    EXPECT_TRUE(typeface->getName().containsIgnoreCase("Archivo")) << typeface->getName();
    // A positive width shows the typeface actually has glyphs for the text.
    EXPECT_GT(typeface->getStringWidth("TAPE DELAY"), 0.0f);
}

TEST(EmbeddedResources, LookupHashesTheNameWithSignedBytes)
{
    // The two check values of the lookup rule.
    EXPECT_EQ(nameHash("layout_json"), 0x77e214ddu);
    EXPECT_EQ(nameHash("cap_red_png"), 0xcf531e0eu);

    // The lookup compares hashes, not names: every other name with a resource's hash returns that resource.
    for (const auto& row : resourceTable)
    {
        SCOPED_TRACE(row.name);
        const auto twin = collidingName(row.name);
        // Guards against a twin equal to the name, which would make the collision check trivially
        // true.
        ASSERT_NE(twin, row.name);
        ASSERT_EQ(nameHash(twin), nameHash(row.name));

        int expectedSize = 0, size = 0;
        const char* expected = BinaryData::getNamedResource(row.name, expectedSize);
        // Same pointer and size as the real name, so the lookup never compares the strings.
        EXPECT_EQ(BinaryData::getNamedResource(twin.c_str(), size), expected);
        EXPECT_EQ(size, expectedSize);
    }

    // A byte above 127 counts as negative: "cap_red_p" + 's' + 0xcc hashes like "cap_red_png" only under that rule
    // (31 * ('n' + 5) - 52 = 31 * 'n' + 'g').
    const std::string highByteTwin = std::string("cap_red_ps") + static_cast<char>(0xcc);
    ASSERT_EQ(nameHash(highByteTwin), 0xcf531e0eu);
    int size = 0;
    // The sign-extended hash lands on cap_red_png, so this name returns that resource.
    EXPECT_EQ(BinaryData::getNamedResource(highByteTwin.c_str(), size), BinaryData::cap_red_png);
    EXPECT_EQ(size, BinaryData::cap_red_pngSize);
}

TEST(EmbeddedResources, UnknownNullAndEmptyNamesFindNothing)
{
    // Near misses: a digit added, a file-style dot, a case change, a trailing space, plus empty
    // and null.
    const char* missing[] = {"panel_alt2_png", "panel_lit_alt2_png", "panel_alt3_png", "panel_lit_alt3_png",
                             "panel_alt4_png", "panel_lit_alt4_png", "cap_knurl2_png", "cap_knurled_png",
                             "layout.json",    "Layout_json",        "layout_json ",   "",
                             nullptr};
    for (const char* name : missing)
    {
        SCOPED_TRACE(name == nullptr ? "(null)" : name);
        // Preset to a nonzero value so the test sees the lookup clear the size on a miss.
        int size = 1234;
        EXPECT_EQ(BinaryData::getNamedResource(name, size), nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(name), nullptr);
    }

    // The file-name lookup compares names exactly: a name that only shares a resource's hash has no file name.
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(collidingName("layout_json").c_str()), nullptr);
    // The exact name still resolves, so the null above comes from the name comparison and not a
    // broken lookup.
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("ArchivoNarrowBold_ttf"), "ArchivoNarrow-Bold.ttf");
}
