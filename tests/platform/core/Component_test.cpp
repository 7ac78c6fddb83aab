// Component ownership: reverse destruction, early destruction, state.
#include <platform/core/Component.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <platform/core/Exceptions.h>

namespace {

// Tests which component destroys which, and when, by having each Probe add its name to a shared
// log as it is destroyed. Owners delete their components, so the tests create probes with new and
// mostly never delete them. The log must outlive every probe and is therefore declared before the
// owner.
class Probe : public Platform::TComponent {
public:
    Probe(Platform::TComponent* owner, std::string name, std::vector<std::string>* log)
        : TComponent(owner), log_(log) {
        SetName(name);
    }
    ~Probe() override { log_->push_back(Name()); }

private:
    std::vector<std::string>* log_;
};

TEST(ComponentTest, OwnerDestroysOwnedInReverseOrder) {
    std::vector<std::string> log;
    {
        Platform::TComponent owner(nullptr);
        new Probe(&owner, "a", &log);
        auto* b = new Probe(&owner, "b", &log);
        new Probe(b, "b1", &log);
        new Probe(&owner, "c", &log);
        EXPECT_EQ(owner.ComponentCount(), 3);
        EXPECT_EQ(owner.Components(1), b);
        EXPECT_EQ(b->Owner(), &owner);
    }
    // Among siblings the last one added goes first. "b" comes before "b1" because Probe's
    // destructor body logs before the base destructor destroys what it owns.
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "b1", "a"}));
}

TEST(ComponentTest, ComponentDestroyedEarlyLeavesItsOwner) {
    std::vector<std::string> log;
    Platform::TComponent owner(nullptr);
    auto* a = new Probe(&owner, "a", &log);
    new Probe(&owner, "b", &log);
    // Deleting a component takes it off its owner's list, so "b" moves to index 0 and "a" is not
    // deleted again.
    delete a;
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0)->Name(), "b");
    EXPECT_THROW(owner.Components(1), Platform::EListError);
    owner.DestroyComponents();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST(ComponentTest, LoadedEndsTheLoadingState) {
    Platform::TComponent c(nullptr);
    c.BeginLoading();
    c.SetDesigning(true);
    EXPECT_TRUE(c.ComponentState().Contains(Platform::TComponentStateFlag::csLoading));
    c.Loaded();
    EXPECT_FALSE(c.ComponentState().Contains(Platform::TComponentStateFlag::csLoading));
    // Loaded clears only the loading flag; the designing flag set beside it stays.
    EXPECT_TRUE(c.ComponentState().Contains(Platform::TComponentStateFlag::csDesigning));
}

}  // namespace
