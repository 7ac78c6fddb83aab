// The package shell: unit start-up counters, the engine reset before the
// first hash, registration, and forms of both components.
#include <gtest/gtest.h>

#include <dirent.h>

#include <stdexcept>

#include <UDESCryp/CryptEngine.h>
#include <UDESCryp/DESCryptClass.h>
#include <UDESCryp/UDESCryp.h>
#include <package/Units.h>
#include <package/Velkora.h>
#include <platform/core/Files.h>
#include <platform/core/Registry.h>
#include <platform/core/Thread.h>
#include <platform/forms/FormFile.h>
#include <tests/support/Fixtures.h>
#include <velkmap/VelkMapClass.h>
#include <velkmap/Velkmap.h>

namespace {


// Checks the package's start-up and shut-down, its unit table and palette, and the writing and
// reading of component forms. Unit counters, the hash engine's salt and tables, the palette and
// the class registry are shared by the whole process, so tests pair Initialize with Finalize and
// clear the palette around their own registrations. Form tests write a component to text, read it
// back through the registered classes and compare. ServePending repeats until no synchronised call
// is left, which the form tests need before they count threads or end.
void ServePending() {
    while (Platform::CheckSynchronize(0)) {
    }
}

TEST(PackageTest, AUnitReachedTwiceStartsOnceAndCountsBack) {
    Velkora::TUnitCounter& unit = Velkora::TileosmUnit();
    const int start = unit.Counter();
    // Static, so that the lambda can change it without capturing anything.
    static int bodies = 0;
    Velkora::TUnitCounter counted([] { ++bodies; });
    counted.initialization();
    counted.initialization();
    // Only the step from 0 to 1 runs the body; the second call just raises the counter.
    EXPECT_EQ(bodies, 1);
    counted.Finalization();
    counted.Finalization();
    // Two starts need two finalizations to get back to 0.
    EXPECT_EQ(counted.Counter(), 0);
    EXPECT_EQ(unit.Counter(), start) << "Tileosm has no entry in the table";
}

TEST(PackageTest, InitializeResetsTheEngineBeforeTheFirstHash) {
    // A hash before the package starts leaves its salt in the engine.
    UDESCryp::TDESCrypt early(nullptr);
    early.setInput("x");
    early.setSalt("zz");
    ASSERT_TRUE(early.Execute());
    // Confirms that the engine really is dirty; without this the checks after Initialize could
    // pass with no reset having happened.
    ASSERT_EQ(UDESCryp::CurrentSalt[0], 'z');

    Initialize();
    EXPECT_EQ(UDESCryp::CurrentSalt[0], '&');
    EXPECT_EQ(UDESCryp::CurrentSalt[1], '&');
    // The hash above needed the tables, so a false flag here shows that Initialize cleared it
    // along with the salt.
    EXPECT_FALSE(UDESCryp::TablesBuilt);
    UDESCryp::TDESCrypt c(nullptr);
    c.setInput("password");
    c.setSalt("ab");
    ASSERT_TRUE(c.Execute());
    // The result starts with the two salt characters, followed by eleven characters of hash. A
    // leftover "zz" would change both parts.
    EXPECT_EQ(c.Output(), "abJnggxhB/yWI");

    Initialize();  // reached again: the engine keeps its state
    // The 'a' comes from the salt "ab" of the last hash; a second reset would have put '&' back.
    EXPECT_EQ(UDESCryp::CurrentSalt[0], 'a');
    Finalize();
    Finalize();
    // Each Initialize above is matched by one Finalize, so later tests find the unit not started.
    EXPECT_EQ(Velkora::UDESCrypUnit().Counter(), 0);
}

TEST(PackageTest, TheUnitTableListsUDESCrypAfterTheUnitsWithoutWork) {
    const TVelkoraPackageInfo* info = GetPackageInfoTable();
    ASSERT_NE(info, nullptr);
    // While it is -1, UDESCryp has not been met yet; the order check in the loop relies on that.
    int crypt = -1;
    for (int i = 0; i < info->UnitCount; ++i) {
        const std::string name = info->Units[i].Name;
        if (name == "UDESCryp") crypt = i;
        if (name == "Tileosm" || name == "Velkmap") {
            // A null Init marks a unit that has no start-up work.
            EXPECT_EQ(info->Units[i].Init, nullptr) << name;
            EXPECT_LT(crypt, 0) << name << " comes before UDESCryp";
        }
    }
    // Has to stop the test, since crypt is used as an index next.
    ASSERT_GE(crypt, 0);
    EXPECT_NE(info->Units[crypt].Init, nullptr);
    EXPECT_STREQ(info->Units[0].Name, "SysInit");
    EXPECT_STREQ(Velkora_Version(), "1.0.0.0");
}

TEST(PackageTest, RegisteringPutsExactlyTheTwoComponentsOnTheirPages) {
    // Empties whatever earlier tests registered, so that the counts below belong to this test
    // alone.
    Platform::ClearPalette();
    EXPECT_EQ(Velkora_PaletteCount(), 0) << "loading registers nothing";
    UDESCryp_Register();
    Velkmap_Register();
    ASSERT_EQ(Velkora_PaletteCount(), 2);
    // Entries keep the order of registration, so swapping the two Register calls would swap these
    // texts.
    EXPECT_STREQ(Velkora_PaletteEntry(0), "Samples: TDESCrypt");
    EXPECT_STREQ(Velkora_PaletteEntry(1), "Velkora: TVelkMap");
    Platform::ClearPalette();
}

// Registers both classes before each test, because the reader finds a component's class by the
// name in the form. Pending calls are served in TearDown, which runs before the temporary folder
// is destroyed as a member.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::RegisterClass(Velkmap::TVelkMapClass());
        Platform::RegisterClass(UDESCryp::TDESCryptClass());
    }
    void TearDown() override { ServePending(); }
    VelkoraTest::TTempDir dir;
};

TEST_F(FormTest, AMapRoundTripsWithDefaultsLeftOutAndNoPassword) {
    std::string text;
    {
        // The block ends the map's life before the text is read, so nothing below can come from
        // the original object.
        Velkmap::TVelkMap map(nullptr);
        map.SetName("Map1");
        map.SetCachePath(dir.File("tiles"));
        map.Setproxyuse(true);
        map.Setproxyserver("proxy.lan");
        map.Setproxypassword("hunter2");
        map.Setproxyport(3128);
        map.SetWidth(640);
        map.SetEventBinding("onMapMouseMove", "MapMoved");
        text = Platform::WriteComponentText(map);
    }
    // Two kinds of absence are checked: the password, which was set but must not be stored, and
    // properties left at their defaults. ShowSet still reads true further down because a new map
    // starts with it.
    for (const char* absent : {"hunter2", "proxypassword", "ShowSet", "Offline", "TypeMap", "proxyauth",
                               "Align", "Cursor"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
    }
    std::vector<std::string> bound;
    // The reader hands each event binding to this callback as event name and handler name; here
    // they are only collected.
    auto c = Platform::ReadComponentText(text, "map.json",
                                         [&](Platform::TComponent&, const std::string& e, const std::string& h) {
                                             bound.push_back(e + "=" + h);
                                         });
    // A cast to a reference throws if the form produced another class, so a wrong type cannot go
    // unnoticed.
    auto& map = dynamic_cast<Velkmap::TVelkMap&>(*c);
    EXPECT_EQ(map.Name(), "Map1");
    EXPECT_EQ(map.Width(), 640);
    EXPECT_TRUE(map.proxyuse());
    EXPECT_EQ(map.proxyserver(), "proxy.lan");
    EXPECT_EQ(map.proxyport(), 3128);
    EXPECT_EQ(map.proxypassword(), "");
    EXPECT_TRUE(map.ShowSet());
    EXPECT_EQ(bound, (std::vector<std::string>{"onMapMouseMove=MapMoved"}));
    // Writing the map that was read must give the same text, which also covers the event binding
    // and any property not checked singly.
    EXPECT_EQ(Platform::WriteComponentText(map), text);
}

TEST_F(FormTest, ReadingGoesThroughTheSetters) {
    const std::string tiles = dir.File("made-by-the-setter");
    // The raw string is closed and reopened around the path, which is inserted without JSON
    // escaping.
    auto c = Platform::ReadComponentText(
        R"({"format":"velkora-form","version":1,"component":{"class":"TVelkMap","properties":{
            "CachePath":")" + tiles + R"(","proxypassword":"from-file"}}})",
        "map.json");
    auto& map = dynamic_cast<Velkmap::TVelkMap&>(*c);
    EXPECT_TRUE(Platform::DirectoryExists(tiles)) << "CachePath's setter creates the folder";
    EXPECT_EQ(map.proxypassword(), "from-file") << "a password found in a form is accepted";

    auto k = Platform::ReadComponentText(
        R"({"format":"velkora-form","version":1,"component":{"class":"TDESCrypt","properties":{
            "Input":"longer than eight","Salt":"abc"}}})",
        "crypt.json");
    auto& crypt = dynamic_cast<UDESCryp::TDESCrypt&>(*k);
    // The setters cut the values: 16 characters become the first 8, and the salt "abc" becomes
    // "ab".
    EXPECT_EQ(crypt.Input(), "longer t");
    EXPECT_EQ(crypt.Salt(), "ab");
    EXPECT_EQ(crypt.Output(), "") << "loading computes nothing";
    // Input is left out on writing although it was accepted on reading, just as with the map's
    // password.
    const std::string written = Platform::WriteComponentText(crypt);
    EXPECT_EQ(written.find("longer"), std::string::npos) << "the password is not written back";
    EXPECT_NE(written.find("\"Salt\": \"ab\""), std::string::npos) << written;
}

TEST_F(FormTest, BadFormsNameTheFileComponentAndPropertyAndLeaveNothingRunning) {
    // Taken before any form is read, as the level to which every failed read must return.
    const int threads = VelkoraTest::ThreadCount();
    // Leaves the component object open. Each case adds its own part and closes three levels:
    // properties or the children list's object, the component and the form.
    const std::string head = R"({"format":"velkora-form","version":1,"component":{"class":"TVelkMap","name":"Map1",)";
    const struct {
        std::string text;
        std::string mentions;
    } kCases[] = {
        {head + R"("properties":{"proxyport":65536}}})", "Map1, property proxyport"},
        {head + R"("properties":{"proxyport":0}}})", "Map1, property proxyport"},
        {head + R"("properties":{"Offline":"yes"}}})", "property Offline"},
        {head + R"("properties":{"TypeMap":"Satellite"}}})", "OpenStreetMap"},
        {head + R"("properties":{"Zoom":3}}})", "property Zoom"},
        {head + R"("children":[{"class":"TDESCrypt","name":"C","properties":{"Output":"x"}}]}})",
         "Map1.C, property Output"},
        {R"({"format":"velkora-form","version":1,"component":{"class":"TNoSuch"}})", "unknown class"},
    };
    for (const auto& c : kCases) {
        try {
            Platform::ReadComponentText(c.text, "form.json");
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.text;
        } catch (const Platform::EFormError& e) {
            // Each message must name the file as well as the place. For a child the place is the
            // path of names, as in "Map1.C".
            EXPECT_NE(std::string(e.what()).find("form.json"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
        // Calls still queued by the discarded component are served first, so that they do not
        // affect the thread count.
        ServePending();
        EXPECT_EQ(VelkoraTest::ThreadCount(), threads) << c.text;
    }
}

}  // namespace
