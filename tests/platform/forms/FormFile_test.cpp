// Form files: round trips with defaults left out, secrets never written,
// and bad forms failing whole with one clear error.
#include <platform/forms/FormFile.h>

#include <gtest/gtest.h>

#include <cstdint>

#include <platform/core/Registry.h>

namespace {

// A component with one property of each kind, counting live instances so a
// test can see that a failed read leaves nothing behind.
class TGadget : public Platform::TComponent {
public:
    static int live;
    explicit TGadget(TComponent* owner) : TComponent(owner) { ++live; }
    ~TGadget() override { --live; }
    std::string ClassName() const override { return "TGadget"; }
    void Loaded() override {
        TComponent::Loaded();
        ++loadedCalls;
    }

    bool Flag() const { return flag_; }
    void SetFlag(bool v) { flag_ = v; }
    std::int16_t Port() const { return port_; }
    void SetPort(std::int16_t v) { port_ = v; }
    const std::string& Text() const { return text_; }
    void SetText(const std::string& v) {
        // Lets a form fail in the middle of a read, when the component that owns this property
        // already exists.
        if (v == "refuse") throw Platform::ERangeError("refused value");
        // The cut to four characters shows that a value came through the setter: abcdefgh in a
        // form reads back as abcd.
        text_ = v.substr(0, 4);
        // Noted at the moment of the call, because a look at the state after the read could not
        // tell whether it was set before or after the properties.
        designingWhenTextSet = ComponentState().Contains(Platform::TComponentStateFlag::csDesigning);
    }
    const std::string& Secret() const { return secret_; }
    void SetSecret(const std::string& v) { secret_ = v; }
    int loadedCalls = 0;
    bool designingWhenTextSet = false;

private:
    bool flag_ = false;
    // Must equal the default given for port in GadgetClass. A port of 8080 is left out of the
    // text, so a component read back has it only from here.
    std::int16_t port_ = 8080;
    std::string text_;
    std::string secret_;
};
int TGadget::live = 0;

const Platform::TComponentClass& GadgetClass() {
    static const Platform::TComponentClass cls = [] {
        Platform::TComponentClass c;
        c.Name = "TGadget";
        c.Create = [](Platform::TComponent* owner) { return new TGadget(owner); };
        c.Properties = {
            Platform::BoolProp<TGadget>("flag", &TGadget::Flag, &TGadget::SetFlag, false),
            Platform::IntProp<TGadget, std::int16_t>("port", &TGadget::Port, &TGadget::SetPort, 8080),
            Platform::StringProp<TGadget>("text", &TGadget::Text, &TGadget::SetText, std::nullopt),
            Platform::StringProp<TGadget>("secret", &TGadget::Secret, &TGadget::SetSecret, std::nullopt),
            Platform::EventProp("OnPing"),
        };
        // Index 3 is the secret entry in the list above. A property inserted before it would shift
        // the index, and the secret would then be written out.
        c.Properties[3].Stored = false;
        return c;
    }();
    return cls;
}

class FormFileTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::RegisterClass(GadgetClass()); }
    // Runs when the locals of the test body are gone, so an instance still counted here was
    // leaked.
    void TearDown() override { EXPECT_EQ(TGadget::live, 0); }
};

TEST_F(FormFileTest, RoundTripLeavesDefaultsAndSecretsOut) {
    TGadget root(nullptr);
    root.SetName("Root");
    root.SetFlag(true);
    root.SetText("abc");
    root.SetSecret("hunter2");
    // Owned by root, which frees it; a delete of its own is not needed.
    auto* kid = new TGadget(&root);
    kid->SetName("Kid");
    kid->SetPort(-5);
    kid->SetEventBinding("OnPing", "KidPinged");

    const std::string text = Platform::WriteComponentText(root);
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    // The kid's port is -5 and the root's is still 8080, so this number could only come from a
    // default that was written out.
    EXPECT_EQ(text.find("8080"), std::string::npos) << "default port written:\n" << text;

    std::vector<std::string> bound;
    // The reader does not resolve handlers itself but passes component, event and handler name to
    // this function. Only the kid has a binding, so one entry is expected.
    auto back = Platform::ReadComponentText(text, "mem", [&](Platform::TComponent& c, const std::string& e,
                                                           const std::string& h) {
        bound.push_back(c.Name() + ":" + e + "=" + h);
    });
    auto& r = dynamic_cast<TGadget&>(*back);
    EXPECT_EQ(r.Name(), "Root");
    EXPECT_TRUE(r.Flag());
    EXPECT_EQ(r.Text(), "abc");
    EXPECT_EQ(r.Port(), 8080);
    EXPECT_EQ(r.Secret(), "");
    // Loaded has to run once per component, for the root as well as for the child below.
    EXPECT_EQ(r.loadedCalls, 1);
    ASSERT_EQ(r.ComponentCount(), 1);
    auto& k = dynamic_cast<TGadget&>(*r.Components(0));
    EXPECT_EQ(k.Port(), -5);
    EXPECT_EQ(k.loadedCalls, 1);
    EXPECT_EQ(bound, (std::vector<std::string>{"Kid:OnPing=KidPinged"}));
    // Writing the copy gives the same text although its secret was lost, since neither the secret
    // nor a default leaves a trace in the form.
    EXPECT_EQ(Platform::WriteComponentText(r), text);
}

TEST_F(FormFileTest, ReadGoesThroughTheSettersAndAcceptsASecretFound) {
    auto c = Platform::ReadComponentText(
        R"({"format":"velkora-form","version":1,"component":{"class":"TGadget",
            "properties":{"text":"abcdefgh","secret":"s3"}}})",
        "mem");
    auto& g = dynamic_cast<TGadget&>(*c);
    EXPECT_EQ(g.Text(), "abcd");
    EXPECT_EQ(g.Secret(), "s3");
}

TEST_F(FormFileTest, ADesignHostReadsEveryComponentInDesignStateBeforeItsSetters) {
    const std::string text = R"({"format":"velkora-form","version":1,"component":{"class":"TGadget",
        "properties":{"text":"root"},"children":[{"class":"TGadget","properties":{"text":"kid"}}]}})";
    // The Running pass matters as much as the other: it shows that the flag stays clear unless the
    // caller asks for design state.
    for (const auto state : {Platform::TFormState::Designing, Platform::TFormState::Running}) {
        const bool designing = state == Platform::TFormState::Designing;
        auto root = Platform::ReadComponentText(text, "mem", {}, state);
        for (const Platform::TComponent* c : {root.get(), root->Components(0)}) {
            const auto& g = dynamic_cast<const TGadget&>(*c);
            EXPECT_EQ(g.designingWhenTextSet, designing) << g.Text();
            EXPECT_EQ(g.ComponentState().Contains(Platform::TComponentStateFlag::csDesigning), designing);
        }
    }
}

TEST_F(FormFileTest, BadFormsRaiseOneErrorAndCreateNothing) {
    const std::string head = R"({"format":"velkora-form","version":1,"component":)";
    // Each case pairs a text with a fragment its message must contain. 32768 is one more than a
    // 16-bit port can hold. 4294967297 is 2^32 + 1, which would pass as version 1 if it were cut
    // to 32 bits. The value refuse is of the right type and fails only in the setter, so B exists
    // by then and has to be freed again, and the message gives its path as A.B.
    const struct {
        std::string text;
        std::string mentions;
    } kCases[] = {
        {"{not json", "malformed"},
        {R"({"format":"other","version":1,"component":{}})", "not a velkora form"},
        {head + R"({"class":"TNope"}})", "unknown class TNope"},
        {head + R"({"class":"TGadget","properties":{"colour":1}}})", "property colour"},
        {head + R"({"class":"TGadget","properties":{"flag":1}}})", "true or false"},
        {head + R"({"class":"TGadget","properties":{"port":32768}}})", "port"},
        {head + R"({"class":"TGadget","properties":{"port":1.5}}})", "integer"},
        {head + R"({"class":"TGadget","name":"A","children":[{"class":"TGadget","name":"B",
                    "properties":{"text":"refuse"}}]}})", "A.B, property text"},
        {head + R"({"class":"TGadget","children":[{"class":"TNope"}]}})", "unknown class"},
        {head + R"({"class":"TGadget","extra":1}})", "unknown key"},
        {R"({"format":"velkora-form","version":4294967297,"component":{"class":"TGadget"}})",
         "unsupported version"},
        // A key given twice would be read with one of its values, silently.
        {head + R"({"class":"TGadget","properties":{"port":10,"port":20}}})",
         "bad.json', component TGadget: key 'port' given twice"},
        {head + R"({"class":"TGadget","class":"TNope"}})", "key 'class' given twice"},
        {head + R"({"class":"TGadget","name":"A","children":[{"class":"TGadget","name":"B"},
                    {"class":"TGadget","name":"C","properties":{"flag":true,"text":"x","flag":false}}]}})",
         "component A.C: key 'flag' given twice"},
        {R"({"format":"velkora-form","version":1,"format":"velkora-form","component":{"class":"TGadget"}})",
         "bad.json': key 'format' given twice"},
    };
    for (const auto& c : kCases) {
        try {
            Platform::ReadComponentText(c.text, "bad.json");
            // Reached only when the read raised nothing; the loop still goes on to the remaining
            // cases.
            ADD_FAILURE() << "read: " << c.text;
        } catch (const Platform::EFormError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find("bad.json"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.mentions), std::string::npos) << msg;
        }
        // Checked after each case, so that the output names the text that left a component behind.
        EXPECT_EQ(TGadget::live, 0) << c.text;
    }
    // A file that cannot be opened is reported with the same error type as a bad text, so callers
    // need one handler.
    EXPECT_THROW(Platform::ReadComponentFile("/nonexistent/form.json"), Platform::EFormError);
}

}  // namespace
