// Components: owner and owned components, name, tag and component state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Platform {

enum class TComponentStateFlag : std::uint8_t { csLoading = 1, csDesigning = 2 };

// A small set of TComponentStateFlag values.
class TComponentState {
public:
    bool Contains(TComponentStateFlag f) const { return (bits_ & static_cast<std::uint8_t>(f)) != 0; }
    void Include(TComponentStateFlag f) { bits_ |= static_cast<std::uint8_t>(f); }
    void Exclude(TComponentStateFlag f) { bits_ &= static_cast<std::uint8_t>(~static_cast<std::uint8_t>(f)); }
    bool Empty() const { return bits_ == 0; }

private:
    std::uint8_t bits_ = 0;
};

// A component may own others: the owner destroys what it owns, last inserted
// first, and a component destroyed earlier leaves its owner's list itself.
// Components are used on one thread (the main thread); nothing here locks.
class TComponent {
public:
    explicit TComponent(TComponent* AOwner);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }

    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }

    std::int64_t Tag() const { return tag_; }
    void SetTag(std::int64_t value) { tag_ = value; }

    TComponentState ComponentState() const { return state_; }
    void SetDesigning(bool value);
    // Marks the component as being read from a form file; Loaded clears it.
    void BeginLoading() { state_.Include(TComponentStateFlag::csLoading); }

    // Called once all properties read from a form file are set.
    virtual void Loaded();

    // The class name a registry and a form file know this component by.
    virtual std::string ClassName() const { return "TComponent"; }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    // Raises EListError for an index outside 0..ComponentCount()-1.
    TComponent* Components(int index) const;

    // Destroys every owned component, last inserted first.
    void DestroyComponents();

    // Name of the handler method a form binds to an event property, or "".
    std::string EventBinding(const std::string& event) const;
    void SetEventBinding(const std::string& event, const std::string& handler);

private:
    void InsertComponent(TComponent* child);
    void RemoveComponent(TComponent* child);

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::string name_;
    std::int64_t tag_ = 0;
    TComponentState state_;
    std::map<std::string, std::string> eventBindings_;
};

}  // namespace Platform
