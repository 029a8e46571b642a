/*
 * Tests parseUntrustedXml against two fixed tables: inputs it must accept, whose tree must equal
 * what juce::parseXML builds from the same text, and inputs it must refuse with a null result. The
 * helpers build exact nesting depths, repeated text and attribute lists, so the depth and
 * attribute limits are probed both at maxXmlNesting and maxXmlAttributes and one past them. A
 * third test parses text that juce::XmlElement itself writes, in two layouts, and checks that
 * awkward characters in a name come back unchanged.
 */
#include "presets/UntrustedXml.h"

#include <gtest/gtest.h>

#include <string>

using karsvel::state::maxXmlNesting;
using karsvel::state::parseUntrustedXml;

namespace
{
// The byte count is passed along with the pointer, so inputs holding a zero byte reach the parser
// whole rather than being cut where a C string would end.
std::unique_ptr<juce::XmlElement> parseBytes(const std::string& bytes)
{
    return parseUntrustedXml(bytes.data(), bytes.size());
}

// For example, nested(2, "x") gives "<e><e>x</e></e>", which parses to a tree of depth 2.
std::string nested(int depth, const std::string& inner = {})
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

// The element itself counts as one level, so a childless element has depth 1 and nested(n) parses
// to depth n; it is only called on trees the parser accepted.
int depthOf(const juce::XmlElement& e)
{
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        deepest = std::max(deepest, depthOf(*child));
    return deepest + 1;
}

std::string repeated(const std::string& s, int n)
{
    std::string result;
    for (int i = 0; i < n; ++i)
        result += s;
    return result;
}

// For example, attributes(2) gives ` a0="0" a1="1"`; the names are all distinct, so these cases
// test the count alone and never trip the repeated-attribute rule.
std::string attributes(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text;
}

struct XmlCase
{
    const char* what;
    std::string bytes;
};

std::vector<XmlCase> acceptedCases()
{
    return {
        {"declaration and one element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters stateVersion=\"13\"/>"},
        {"comments and instructions around the root", "<!-- c --><?pi x?>\n<a><!-- in -->text<b/></a><?pi?><!-- after"},
        {"entities in text and attributes",
         "<a t=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x10FFFF;&unknown;\">&amp;x&#10;</a>"},
        {"single quotes and spaced attributes", "<a x = 'one' y=\"two\"\n\tz='\"'/>"},
        {"cdata", "<a><![CDATA[ <not> &markup; ]]></a>"},
        {"byte-order mark", "\xef\xbb\xbf<a/>"},
        {"non-ascii text", "<a n=\"\xe2\x82\xac\">\xf0\x9f\x8e\xb8 caf\xc3\xa9</a>"},
        {"stops at a zero byte", std::string("<a/>\0<<<", 8)},
        {"deepest nesting allowed", nested(maxXmlNesting)},
        {"most attributes allowed", "<a" + attributes(karsvel::state::maxXmlAttributes) + "/>"},
        {"trailing text after the root", "<a/> trailing < & junk"},
    };
}

std::vector<XmlCase> rejectedCases()
{
    return {
        {"empty", ""},
        {"white space only", "  \n "},
        {"text only", "hello"},
        {"internal entities", "<!DOCTYPE a [<!ENTITY x \"<b/>\"><!ENTITY y \"&x;&x;&x;&x;\">]><a>&y;</a>"},
        {"external entity", "<!DOCTYPE a SYSTEM \"/etc/passwd\"><a>&x;</a>"},
        {"declaration after a comment", "<!-- c --><!DOCTYPE a><a/>"},
        {"declaration inside", "<a><!ELEMENT a ANY></a>"},
        {"nesting one too deep", nested(maxXmlNesting + 1)},
        {"very deep nesting", nested(100000)},
        {"markup hidden behind a broken tag", "<a><b \"" + repeated("<x>", 200000)},
        {"markup hidden in an entity name", "<a>&" + repeated("<x>", 1000) + ";</a>"},
        {"entity without semicolon", "<a>&amp</a>"},
        {"entity of character zero", "<a>&#0;</a>"},
        {"entity of a surrogate", "<a>&#xD800;</a>"},
        {"entity beyond unicode", "<a t=\"&#x110000;\"/>"},
        {"entity with too many digits", "<a>&#0000000000065;</a>"},
        {"instruction inside an element", "<a><?pi?>text</a>"},
        {"repeated attribute", "<a v=\"1\" w=\"2\" v=\"3\"/>"},
        {"too many attributes", "<a" + attributes(karsvel::state::maxXmlAttributes + 1) + "/>"},
        {"unquoted attribute", "<a b=c/>"},
        {"attribute without value", "<a b/>"},
        {"space after the angle bracket", "< a/>"},
        {"unclosed root", "<a><b/>"},
        {"unclosed comment", "<a><!-- </a>"},
        {"unclosed cdata", "<a><![CDATA[ </a>"},
        {"unclosed attribute", "<a b=\"x/>"},
        {"invalid byte", "<a t=\"\xff\"/>"},
        {"overlong encoding", "<a t=\"\xc0\xaf\"/>"},
        {"encoded surrogate", "<a t=\"\xed\xa0\x80\"/>"},
        {"cut-off sequence", "<a/>\xe2\x82"},
        {"utf-16", std::string("\xff\xfe<\0a\0/\0>\0", 10)},
    };
}
} // namespace

TEST(UntrustedXml, AcceptsPlainXmlAsJuceParsesIt)
{
    for (const auto& c : acceptedCases())
    {
        SCOPED_TRACE(c.what);
        auto xml = parseBytes(c.bytes);
        ASSERT_NE(xml, nullptr);
        EXPECT_LE(depthOf(*xml), maxXmlNesting);
        // The reference gets only the text before the first zero byte, and a leading UTF-8
        // byte-order mark is removed, so that both parses are compared on the same content.
        auto text = c.bytes.substr(0, c.bytes.find('\0'));
        if (text.rfind("\xef\xbb\xbf", 0) == 0)
            text = text.substr(3);
        auto reference = juce::parseXML(juce::String::fromUTF8(text.data(), int(text.size())));
        ASSERT_NE(reference, nullptr);
        // Passing false means attribute order is compared as well, not just names and values.
        EXPECT_TRUE(xml->isEquivalentTo(reference.get(), false));
    }
}

TEST(UntrustedXml, RefusesEverythingElse)
{
    for (const auto& c : rejectedCases())
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseBytes(c.bytes), nullptr);
    }
    // A null pointer with a nonzero length must also give null rather than being read.
    EXPECT_EQ(parseUntrustedXml(nullptr, 10), nullptr);
}

TEST(UntrustedXml, ReadsWhatOurWriterWrites)
{
    // Every character a preset name or value may hold, in both of JUCE's text layouts.
    juce::XmlElement root("KarsvelPreset");
    // The name mixes the five characters XML escapes, control characters, one character inside the
    // Basic Multilingual Plane and one beyond it, so every kind of escape the writer emits must be
    // undone exactly.
    juce::String awkward = "quote\" apos' amp& lt< gt> tab\t line\n cr\r bell\x07 ";
    awkward << juce::String::charToString(0x20ac) << juce::String::charToString(0x1f3b8);
    root.setAttribute("name", awkward);
    for (int i = 0; i < 20; ++i)
    {
        auto* param = root.createNewChildElement("Parameters")->createNewChildElement("PARAM");
        param->setAttribute("id", "p" + juce::String(i));
        param->setAttribute("value", i * 0.1);
    }
    // The default layout is indented and multi-line with an XML declaration; the second has
    // neither, so both line breaks between elements and a missing header are exercised.
    for (const auto& format :
         {juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine().withoutHeader()})
    {
        const auto text = root.toString(format);
        auto xml = parseUntrustedXml(text.toRawUTF8(), text.getNumBytesAsUTF8());
        ASSERT_NE(xml, nullptr) << text;
        EXPECT_TRUE(xml->isEquivalentTo(&root, false));
        EXPECT_EQ(xml->getStringAttribute("name"), awkward);
    }
}
