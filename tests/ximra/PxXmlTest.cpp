/*
 * Tests the XML loader and its node handle against files written into a fresh temporary directory
 * for each test. The loader reports whether a file is well-formed XML with a root element.
 * RootElement() gives a node that navigates element children and siblings, reads attributes, and
 * reads the text of a named child. Default nodes test false and answer every query with nothing.
 * Further tests cover external entities and non-regular paths such as FIFOs, directories, and
 * /dev/zero, which must be refused rather than read.
 */
#include "ximra/PxXmlFileLoader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{

class PxXml : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ximra-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place with a unique suffix, so the buffer then
        // holds the created directory's path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& content)
    {
        const auto file = dir_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any Load reads it.
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

    std::filesystem::path dir_;
};

} // namespace

TEST_F(PxXml, LoadAnswersWhetherTheFileIsWellFormedXmlWithARoot)
{
    struct Case
    {
        const char* content;
        bool loads;
    };
    const Case cases[] = {
        {"<device/>", true},
        {"<?xml version=\"1.0\"?>\n<!-- c --><device><a>1</a></device>", true},
        {"<device><a>1</device>", false},
        {"", false},
        {"<!-- only a comment -->", false},
        {"plain text", false},
    };
    for (const Case& c : cases)
    {
        PxXmlFileLoader loader;
        // Every case overwrites the same f.xml, and the streamed content names the failing case in
        // the message.
        EXPECT_EQ(loader.Load(Write("f.xml", c.content)), c.loads) << c.content;
        // A successful Load must yield a root node that tests true, and a failed one a node that
        // tests false.
        EXPECT_EQ(static_cast<bool>(loader.RootElement()), c.loads) << c.content;
    }
    PxXmlFileLoader loader;
    EXPECT_FALSE(loader.Load((dir_ / "missing.xml").string()));
    EXPECT_FALSE(loader.RootElement());
}

TEST_F(PxXml, FailedLoadDropsThePreviousDocument)
{
    PxXmlFileLoader loader;
    ASSERT_TRUE(loader.Load(Write("good.xml", "<device/>")));
    EXPECT_FALSE(loader.Load(Write("bad.xml", "<device>")));
    // After the second load fails, RootElement tests false instead of still returning the earlier
    // document's root.
    EXPECT_FALSE(loader.RootElement());
}

TEST_F(PxXml, ChildrenAndSiblingsAreElementsOnly)
{
    PxXmlFileLoader loader;
    // Text, a comment, and a processing instruction are mixed in among the elements to show that
    // navigation skips them.
    ASSERT_TRUE(loader.Load(Write("f.xml", "<root>text<!-- c --><a id=\"1\"/>more<?pi x?><b/><a id=\"2\"/>"
                                           "<a id=\"3\"/></root>")));
    const PxXmlNode root = loader.RootElement();
    EXPECT_EQ(root.Name(), "root");
    const PxXmlNode first = root.FirstChild();
    EXPECT_EQ(first.Name(), "a");
    EXPECT_EQ(first.NextSibling().Name(), "b");
    std::string id;
    std::vector<std::string> ids;
    for (PxXmlNode a = root.FirstChild("a"); a; a = a.NextSibling("a"))
    {
        ASSERT_TRUE(a.GetAttribute("id", id));
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(root.GetChild("b").Name(), "b");
    EXPECT_FALSE(root.GetChild("c"));
    EXPECT_FALSE(first.GetAttribute("name", id));
}

TEST_F(PxXml, GetValueGivesTheFirstNamedChildsText)
{
    PxXmlFileLoader loader;
    ASSERT_TRUE(
        loader.Load(Write("f.xml", "<r><name>UART&amp;0</name><name>second</name><empty/>"
                                   "<cdata><![CDATA[a<b]]></cdata><nested><x>inner</x></nested></r>")));
    const PxXmlNode root = loader.RootElement();
    std::string value = "stale";
    ASSERT_TRUE(root.GetValue("name", value));
    // Only the first "name" child is read, with &amp; decoded; CDATA content comes back literally,
    // and an empty element gives "".
    EXPECT_EQ(value, "UART&0");
    ASSERT_TRUE(root.GetValue("empty", value));
    EXPECT_EQ(value, "");
    ASSERT_TRUE(root.GetValue("cdata", value));
    EXPECT_EQ(value, "a<b");
    value = "kept";
    // On a missing child, GetValue returns false and leaves the output string unchanged.
    EXPECT_FALSE(root.GetValue("missing", value));
    EXPECT_EQ(value, "kept");
}

TEST_F(PxXml, NullNodesAnswerNothingAndNeverCrash)
{
    const PxXmlNode none;
    std::string value = "kept";
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Name(), "");
    EXPECT_FALSE(none.GetValue("a", value));
    EXPECT_FALSE(none.GetAttribute("a", value));
    EXPECT_FALSE(none.FirstChild());
    EXPECT_FALSE(none.FirstChild("a"));
    EXPECT_FALSE(none.NextSibling());
    EXPECT_FALSE(none.NextSibling("a"));
    EXPECT_EQ(value, "kept");
}

TEST_F(PxXml, ExternalEntitiesAreNeverRead)
{
    const std::string secret = Write("secret.txt", "SECRET");
    PxXmlFileLoader loader;
    const bool loaded =
        loader.Load(Write("f.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" +
                                       secret + "\">]>\n<r><v>&s;</v></r>"));
    std::string value;
    // The test accepts two outcomes: the load is refused, or the loaded value does not contain the
    // file's contents.
    if (loaded && loader.RootElement().GetValue("v", value))
    {
        EXPECT_EQ(value.find("SECRET"), std::string::npos);
    }
}

TEST_F(PxXml, PipesAndDirectoriesAreRefusedWithoutBlocking)
{
    const std::string pipe = (dir_ / "pipe.svd").string();
    // Opening a FIFO for reading with no writer would block, so Load must refuse it without
    // opening it for reading; the directory and the endless /dev/zero must also give false.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    PxXmlFileLoader loader;
    EXPECT_FALSE(loader.Load(pipe));
    EXPECT_FALSE(loader.Load(dir_.string()));
    EXPECT_FALSE(loader.Load("/dev/zero"));
}
