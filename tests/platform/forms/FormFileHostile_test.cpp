// Hostile form texts that fuzzing the reader turned up: each is refused
// with one EFormError naming the file, and leaves nothing created.
#include <platform/forms/FormFile.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <platform/core/Registry.h>

namespace {

// live goes up in the constructor and down in the destructor, so zero after a refused read shows
// that whatever was built on the way has been freed.
class TNestling : public Platform::TComponent {
public:
    static int live;
    explicit TNestling(TComponent* owner) : TComponent(owner) { ++live; }
    ~TNestling() override { --live; }
    std::string ClassName() const override { return "TNestling"; }
};
int TNestling::live = 0;

class FormFileHostile : public ::testing::Test {
protected:
    void SetUp() override {
        static const Platform::TComponentClass cls{
            "TNestling", [](Platform::TComponent* owner) { return new TNestling(owner); },
            {Platform::IntProp<Platform::TComponent, std::int64_t>("Tag", &Platform::TComponent::Tag,
                                                                   &Platform::TComponent::SetTag, 0)}};
        Platform::RegisterClass(cls);
    }

    // The message of the one EFormError that reading the text raises.
    static std::string Refusal(const std::string& text) {
        try {
            Platform::ReadComponentText(text, "hostile.form");
        } catch (const Platform::EFormError& e) {
            // rfind from position 0 can match only at the very start, so this tests a prefix: the
            // message has to open with the file's name.
            EXPECT_EQ(std::string(e.what()).rfind("form file 'hostile.form'", 0), 0u) << e.what();
            return e.what();
        }
        ADD_FAILURE() << "read without an error";
        return "";
    }
};

// Wraps depth components around an innermost one, so depth 32 gives 33 components, each but the
// last with a single child.
std::string NestedForm(int depth) {
    std::string text = R"({"format":"velkora-form","version":1,"component":)";
    for (int i = 0; i < depth; ++i) text += R"({"class":"TNestling","children":[)";
    text += R"({"class":"TNestling"})";
    for (int i = 0; i < depth; ++i) text += "]}";
    return text + "}";
}

// Counts the levels below c by following the first child only, which is enough for the single
// chain that NestedForm builds.
int Depth(const Platform::TComponent& c) { return c.ComponentCount() == 0 ? 0 : 1 + Depth(*c.Components(0)); }

TEST_F(FormFileHostile, ModestNestingReadsAndEndlessNestingIsRefused) {
    auto root = Platform::ReadComponentText(NestedForm(32), "nested.form");
    EXPECT_EQ(Depth(*root), 32);
    // Frees the 33 components of the good read now, or they would still be counted in live at the
    // end.
    root.reset();

    // About 600 KB of text: enough to overflow the stack of a reader that
    // recurses once per level.
    EXPECT_NE(Refusal(NestedForm(20000)).find("nested"), std::string::npos);
    EXPECT_EQ(TNestling::live, 0);
}

TEST_F(FormFileHostile, NumberBeyondTheRangeOfADoubleIsMalformedText) {
    // Both are well-formed JSON numbers, but a double ends near 1.8e308, so the reader has to
    // refuse them and not carry on with infinity.
    for (const char* number : {"1e999", "-5e400"}) {
        const std::string message = Refusal(
            std::string(R"({"format":"velkora-form","version":1,"component":{"class":"TNestling","properties":{"Tag":)") +
            number + "}}}");
        EXPECT_NE(message.find("malformed text"), std::string::npos) << message;
    }
    EXPECT_EQ(TNestling::live, 0);
}

TEST_F(FormFileHostile, FormatThatIsNoTextIsNoVelkoraForm) {
    // An object, an array, a number and null are all valid JSON, so the reader must cope with a
    // format that is not a string before it compares it.
    for (const char* format : {R"({"class":"TNestling"})", "[]", "1", "null"}) {
        const std::string message = Refusal(std::string(R"({"format":)") + format +
                                            R"(,"version":1,"component":{"class":"TNestling"}})");
        EXPECT_NE(message.find("not a velkora form"), std::string::npos) << message;
    }
    EXPECT_EQ(TNestling::live, 0);
}

}  // namespace
